#include "app_activation.h"

#ifdef Q_OS_MACOS
#include <objc/message.h>
#include <objc/runtime.h>
#endif

namespace quorvel::shell {

#ifdef Q_OS_MACOS
namespace {

// Qt 6.4 has no public call for these, and the shell has no Objective-C
// sources; the runtime's C interface reaches NSApp all the same.
id shared_application() {
  auto send = reinterpret_cast<id (*)(id, SEL)>(objc_msgSend);
  return send(reinterpret_cast<id>(objc_getClass("NSApplication")), sel_registerName("sharedApplication"));
}

constexpr long kActivationPolicyRegular = 0;
constexpr long kActivationPolicyAccessory = 1;

}  // namespace

Status set_dock_icon_visible(bool visible) {
  auto send = reinterpret_cast<BOOL (*)(id, SEL, long)>(objc_msgSend);
  const long policy = visible ? kActivationPolicyRegular : kActivationPolicyAccessory;
  if (!send(shared_application(), sel_registerName("setActivationPolicy:"), policy)) {
    return make_error("activation policy was refused");
  }
  return {};
}

void activate_application(QWidget& window) {
  auto send = reinterpret_cast<void (*)(id, SEL, BOOL)>(objc_msgSend);
  send(shared_application(), sel_registerName("activateIgnoringOtherApps:"), YES);
  window.raise();
  window.activateWindow();
}

#else

Status set_dock_icon_visible(bool) { return {}; }

void activate_application(QWidget& window) {
  window.raise();
  window.activateWindow();
}

#endif

}  // namespace quorvel::shell
