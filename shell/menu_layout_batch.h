#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>

namespace quorvel::shell {

// While alive, an open Qt-drawn menu lays itself out once for every action
// changed, where it would otherwise measure all its rows again after each
// one. A menu shown by the platform keeps every change, as it mirrors each.
class MenuLayoutBatch final : public QObject {
 public:
  explicit MenuLayoutBatch(QMenu& menu);
  ~MenuLayoutBatch() override;
  MenuLayoutBatch(const MenuLayoutBatch&) = delete;
  MenuLayoutBatch& operator=(const MenuLayoutBatch&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMenu& menu_;
  const bool holding_;
  QPointer<QAction> changed_;
};

}  // namespace quorvel::shell
