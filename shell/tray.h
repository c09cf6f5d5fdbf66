#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <QMenu>
#include <QSystemTrayIcon>

namespace quorvel::shell {

// The status-bar icon and its menu: bring the window back, or quit.
class Tray {
 public:
  Tray(const std::filesystem::path& icon_dir, std::function<void()> on_show, std::function<void()> on_quit);

 private:
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon icon_;
};

}  // namespace quorvel::shell
