#pragma once

#include <QWidget>

#include "util/result.h"

namespace quorvel::shell {

// macOS shows a Dock icon per regular application; elsewhere there is none
// to hide and this succeeds.
Status set_dock_icon_visible(bool visible);

// Brings `window` to the front, taking focus from other applications.
void activate_application(QWidget& window);

}  // namespace quorvel::shell
