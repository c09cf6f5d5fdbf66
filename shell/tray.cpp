#include "tray.h"

#include <utility>

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>

namespace quorvel::shell {
namespace {

constexpr char kIdleIcon[] = "tray-icon-gray.png";

QIcon load_icon(const std::filesystem::path& icon_dir) {
  const QString file = QString::fromStdString((icon_dir / kIdleIcon).string());
  if (QFileInfo::exists(file)) return QIcon(file);
  return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

}  // namespace

Tray::Tray(const std::filesystem::path& icon_dir, std::function<void()> on_show, std::function<void()> on_quit)
    : menu_(std::make_unique<QMenu>()) {
  QObject::connect(menu_->addAction(QStringLiteral("显示主界面")), &QAction::triggered, std::move(on_show));
  menu_->addSeparator();
  QObject::connect(menu_->addAction(QStringLiteral("退出")), &QAction::triggered, std::move(on_quit));

  icon_.setIcon(load_icon(icon_dir));
  icon_.setToolTip(QStringLiteral("Quorvel"));
  icon_.setContextMenu(menu_.get());
  // Every action lives in the menu, so a plain click opens it too.
  QObject::connect(&icon_, &QSystemTrayIcon::activated, menu_.get(), [menu = menu_.get()](auto reason) {
    if (reason == QSystemTrayIcon::Trigger) menu->popup(QCursor::pos());
  });
  icon_.show();
}

}  // namespace quorvel::shell
