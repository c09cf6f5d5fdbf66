#pragma once

#include <QString>

// What the desktop's own status bar does beyond Qt's portable tray.
namespace quorvel::shell::native_tray {

// Whether a plain click on the icon already opens its menu.
bool opens_menu_on_click();

// Shows `rates` (upload above download; empty clears them) as text beside
// the icon. False where the status bar has no room for text.
bool show_rates_beside_icon(const QString& rates);

}  // namespace quorvel::shell::native_tray
