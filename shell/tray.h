#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QActionGroup>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "context/tray_model.h"
#include "tray_node_style.h"
#include "util/result.h"

namespace quorvel::shell {

// Where the tray's clicks go.
struct TrayHandlers {
  std::function<void(std::string_view id)> item;  // a tray_item identifier
  std::function<void(const std::string& name)> node;
  std::function<void()> speed_test;
};

// The status-bar icon and its menu, drawn from the back end's tray model.
// Everything is built once; render() then changes only what differs from the
// model drawn last, so the menu always shows exactly that model. The node
// rows, thousands with a large subscription, exist only while their list is
// open: they are built from the model drawn last when it opens, and let go
// kNodeRowsKeptAfterClose after it closes.
class Tray {
 public:
  static constexpr std::chrono::milliseconds kNodeRowsKeptAfterClose{2000};

  // Reads both icons from `icon_dir` once; an icon that cannot be read or
  // decoded fails the creation.
  static Result<std::unique_ptr<Tray>> create(const std::filesystem::path& icon_dir, TrayHandlers handlers);

  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // GUI thread only.
  void render(const TrayModel& model);

  QSystemTrayIcon& icon() { return icon_; }
  QMenu& menu() { return menu_; }

 private:
  Tray(QIcon off, QIcon on, TrayHandlers handlers);

  QAction* add_item(QMenu& menu, std::string_view label, std::string_view id);
  QAction* add_mode(std::string_view label, std::string_view id);
  void open_node_rows();
  void release_node_rows();
  void render_nodes(const TrayNodes& nodes);
  void rebuild_node_rows(const std::vector<TrayNode>& nodes);
  void update_node_row(QAction& row, const TrayNode& was, const TrayNode& now);
  void render_rates(const std::string& rates);
  // A click may have moved a check mark; only a new model moves it.
  void keep_model_checks();
  void open_menu_on_click(QSystemTrayIcon::ActivationReason reason);

  const QIcon off_icon_;
  const QIcon on_icon_;
  const TrayHandlers handlers_;
  const TrayBadges badges_;
  NodeRowStyle node_style_{badges_};

  QMenu menu_;
  QMenu modes_menu_;
  QMenu nodes_menu_;
  QActionGroup mode_group_{&modes_menu_};
  QAction* rates_ = nullptr;
  QAction* toggle_ = nullptr;
  QAction* speed_test_ = nullptr;
  QAction* smart_ = nullptr;
  QAction* global_ = nullptr;
  // Not in an action group: a group's work on each change grows with its size.
  std::vector<std::unique_ptr<QAction>> node_rows_;
  bool node_rows_built_ = false;
  QTimer rows_release_;

  TrayModel shown_;
  QSystemTrayIcon icon_;
};

}  // namespace quorvel::shell
