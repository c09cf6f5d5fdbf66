#include "tray_native.h"

// Tray hosts elsewhere (XEmbed, StatusNotifierItem) hold an icon only.
namespace quorvel::shell::native_tray {

bool opens_menu_on_click() { return false; }

bool show_rates_beside_icon(const QString&) { return false; }

}  // namespace quorvel::shell::native_tray
