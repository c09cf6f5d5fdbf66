#include "menu_layout_batch.h"

#include <QActionEvent>
#include <QCoreApplication>

namespace quorvel::shell {

MenuLayoutBatch::MenuLayoutBatch(QMenu& menu)
    : menu_(menu), holding_(menu.isVisible() && menu.platformMenu() == nullptr) {
  if (holding_) menu_.installEventFilter(this);
}

MenuLayoutBatch::~MenuLayoutBatch() {
  if (!holding_) return;
  menu_.removeEventFilter(this);
  if (!changed_) return;
  // One change event makes the menu lay out and repaint all its rows.
  QActionEvent changed(QEvent::ActionChanged, changed_);
  QCoreApplication::sendEvent(&menu_, &changed);
}

bool MenuLayoutBatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &menu_ || event->type() != QEvent::ActionChanged) return false;
  changed_ = static_cast<QActionEvent*>(event)->action();
  return true;
}

}  // namespace quorvel::shell
