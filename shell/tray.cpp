#include "tray.h"

#include <utility>

#include <QCursor>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include "menu_layout_batch.h"
#include "tray_native.h"
#include "util/memory.h"

namespace quorvel::shell {
namespace {

// Passes the length along, because a string_view need not end in a null character.
QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A menu reads "&" as the marker of a shortcut letter; the text shows as written.
QString menu_text(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

QString menu_text(std::string_view text) { return menu_text(to_qstring(text)); }

// A menu row holds one line of text, and a tab starts its right-hand column.
QString one_line(QString text) {
  // The pair is replaced first, so that "dos\r\nline" gives one space; the loop below would turn
  // it into two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  for (QChar& c : text) {
    switch (c.unicode()) {
      case u'\n': case u'\r': case u'\t': case u'\v': case u'\f':
      // Unicode's own line breaks, which would split a row just as a newline does.
      case 0x0085: case 0x2028: case 0x2029:
        c = u' ';
        break;
      default:
        break;
    }
  }
  return text;
}

// The latency goes in the row's right-hand column.
QString node_label(const TrayNode& node) {
  // The name is cleaned before the tab is added, so the only tab left is the column marker: "US &
  // Canada" with "12ms" gives "US && Canada", a tab, then "12ms".
  QString label = menu_text(one_line(to_qstring(node.name)));
  if (!node.latency.empty()) label += u'\t' + to_qstring(node.latency);
  return label;
}

Result<QIcon> load_icon(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  const QImage image = reader.read();
  // A missing file and an unreadable picture both come back as a null image; the reader's error
  // string tells them apart.
  if (image.isNull()) {
    return make_error("failed to load tray icon at \"" + file.string() + "\": " + reader.errorString().toStdString());
  }
  // Built from pixels, the icon is no mask, so macOS keeps its colours
  // instead of drawing it in the menu bar's own.
  return QIcon(QPixmap::fromImage(image));
}

// One shared list for all models without nodes, so rendering such a model twice compares equal by
// pointer and stops there.
const TrayNodes& no_nodes() {
  static const TrayNodes empty = std::make_shared<const std::vector<TrayNode>>();
  return empty;
}

// Compares by position, so the same names in another order count as different.
bool same_names(const std::vector<TrayNode>& a, const std::vector<TrayNode>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name) return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(const std::filesystem::path& icon_dir, TrayHandlers handlers) {
  // Both icons are loaded before the tray is constructed, so a failure returns its error without
  // an icon having been shown.
  auto off = load_icon(icon_dir / kTrayIconOff);
  if (!off) return off.error();
  auto on = load_icon(icon_dir / kTrayIconOn);
  if (!on) return on.error();
  return std::unique_ptr<Tray>(new Tray(std::move(off).value(), std::move(on).value(), std::move(handlers)));
}

Tray::Tray(QIcon off, QIcon on, TrayHandlers handlers)
    : off_icon_(std::move(off)), on_icon_(std::move(on)), handlers_(std::move(handlers)) {
  rates_ = menu_.addAction(QString());
  rates_->setEnabled(false);
  rates_->setVisible(false);
  add_item(menu_, tray_label::kShow, tray_item::kShow);
  menu_.addSeparator();
  toggle_ = add_item(menu_, {}, tray_item::kToggleProxy);

  modes_menu_.setTitle(menu_text(tray_label::kProxyModes));
  modes_menu_.menuAction()->setObjectName(to_qstring(tray_item::kProxyModes));
  menu_.addMenu(&modes_menu_);
  // Like a radio group, but with neither checked in the advanced mode.
  mode_group_.setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  smart_ = add_mode(tray_label::kModeSmart, tray_item::kModeSmart);
  global_ = add_mode(tray_label::kModeGlobal, tray_item::kModeGlobal);
  QAction* advanced = modes_menu_.addAction(menu_text(tray_label::kModeAdvanced));
  advanced->setObjectName(to_qstring(tray_item::kModeAdvanced));
  advanced->setEnabled(false);

  nodes_menu_.setTitle(menu_text(tray_label::kNodes));
  nodes_menu_.menuAction()->setObjectName(to_qstring(tray_item::kNodes));
  nodes_menu_.setStyle(&node_style_);
  menu_.addMenu(&nodes_menu_);
  speed_test_ = nodes_menu_.addAction(QString());
  QObject::connect(speed_test_, &QAction::triggered, [this] { handlers_.speed_test(); });
  nodes_menu_.addSeparator();
  QObject::connect(&nodes_menu_, &QMenu::aboutToShow, &nodes_menu_, [this] { open_node_rows(); });
  // A click on a row may be reported after its list has closed (the desktop's
  // menu service sends it separately), so the rows stay a moment longer.
  rows_release_.setSingleShot(true);
  rows_release_.setInterval(kNodeRowsKeptAfterClose);
  QObject::connect(&rows_release_, &QTimer::timeout, &nodes_menu_, [this] { release_node_rows(); });
  QObject::connect(&nodes_menu_, &QMenu::aboutToHide, &rows_release_, qOverload<>(&QTimer::start));

  menu_.addSeparator();
  add_item(menu_, tray_label::kQuit, tray_item::kQuit);

  icon_.setIcon(off_icon_);
  icon_.setToolTip(to_qstring(tray_label::kTooltip));
  icon_.setContextMenu(&menu_);
  QObject::connect(&icon_, &QSystemTrayIcon::activated, &menu_,
                   [this](QSystemTrayIcon::ActivationReason reason) { open_menu_on_click(reason); });
  icon_.show();
}

QAction* Tray::add_item(QMenu& menu, std::string_view label, std::string_view id) {
  QAction* action = menu.addAction(menu_text(label));
  action->setObjectName(to_qstring(id));
  // The identifier is captured as a view, so its characters must outlive the action; the callers
  // in this class pass tray_item constants. The marks are restored before the handler runs, so it
  // already sees the model's state.
  QObject::connect(action, &QAction::triggered, [this, id] {
    keep_model_checks();
    handlers_.item(id);
  });
  return action;
}

QAction* Tray::add_mode(std::string_view label, std::string_view id) {
  QAction* action = add_item(modes_menu_, label, id);
  action->setCheckable(true);
  mode_group_.addAction(action);
  return action;
}

void Tray::open_menu_on_click(QSystemTrayIcon::ActivationReason reason) {
  // Every action lives in the menu, so a plain click opens it too.
  if (reason == QSystemTrayIcon::Trigger && !native_tray::opens_menu_on_click()) menu_.popup(QCursor::pos());
}

void Tray::keep_model_checks() {
  smart_->setChecked(shown_.smart_checked);
  global_->setChecked(shown_.global_checked);
  const std::vector<TrayNode>& nodes = *shown_.nodes;
  // Relies on node_rows_ and shown_.nodes having the same length and order, which holds because
  // render stores the list right after bringing the rows in line with it.
  for (size_t i = 0; i < node_rows_.size(); ++i) node_rows_[i]->setChecked(nodes[i].checked);
}

void Tray::render(const TrayModel& model) {
  if (model.connected != shown_.connected) icon_.setIcon(model.connected ? on_icon_ : off_icon_);
  if (model.toggle_label != shown_.toggle_label) toggle_->setText(menu_text(model.toggle_label));
  if (model.smart_checked != shown_.smart_checked) smart_->setChecked(model.smart_checked);
  if (model.global_checked != shown_.global_checked) global_->setChecked(model.global_checked);
  if (model.nodes_enabled != shown_.nodes_enabled) nodes_menu_.menuAction()->setEnabled(model.nodes_enabled);
  if (model.speed_test_label != shown_.speed_test_label) speed_test_->setText(menu_text(model.speed_test_label));
  if (model.rates != shown_.rates) render_rates(model.rates);
  // A model without a list counts as one with an empty list.
  const TrayNodes& nodes = model.nodes ? model.nodes : no_nodes();
  render_nodes(nodes);

  // Stored last, because the comparisons above and in render_nodes need the previous model. The
  // list is set separately so that shown_ does not take over a null pointer, which later code
  // would dereference.
  shown_ = model;
  shown_.nodes = nodes;
}

void Tray::render_rates(const std::string& rates) {
  const QString text = to_qstring(rates);
  const bool beside_icon = native_tray::show_rates_beside_icon(text);
  QString line = text;
  // "↑ 1.2 KB/s\n↓   0 B/s" becomes one row with three spaces between the rates. The tooltip uses
  // the unchanged text and keeps both lines.
  line.replace(u'\n', QStringLiteral("   "));
  rates_->setText(menu_text(line));
  // Shown only when there are rates and the platform does not already display them beside the
  // icon.
  rates_->setVisible(!beside_icon && !text.isEmpty());
  QString tooltip = to_qstring(tray_label::kTooltip);
  if (!text.isEmpty()) tooltip += u'\n' + text;
  icon_.setToolTip(tooltip);
}

void Tray::open_node_rows() {
  rows_release_.stop();
  if (!node_rows_built_) rebuild_node_rows(*shown_.nodes);
}

void Tray::release_node_rows() {
  node_rows_.clear();
  node_rows_built_ = false;
  // A large list's rows are megabytes; the allocator keeps freed pages until told.
  memory::release_free_memory();
}

void Tray::render_nodes(const TrayNodes& nodes) {
  if (nodes == shown_.nodes || !node_rows_built_) return;
  const std::vector<TrayNode>& was = *shown_.nodes;
  const std::vector<TrayNode>& now = *nodes;
  if (!same_names(was, now)) {
    rebuild_node_rows(now);
    return;
  }
  MenuLayoutBatch batch(nodes_menu_);
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] != was[i]) update_node_row(*node_rows_[i], was[i], now[i]);
  }
}

void Tray::rebuild_node_rows(const std::vector<TrayNode>& nodes) {
  // An open list would lay itself out again after every row added.
  nodes_menu_.hide();
  node_rows_.clear();
  node_rows_.reserve(nodes.size());
  QList<QAction*> rows;
  rows.reserve(static_cast<qsizetype>(nodes.size()));
  for (size_t i = 0; i < nodes.size(); ++i) {
    auto row = std::make_unique<QAction>(node_label(nodes[i]));
    row->setCheckable(true);
    row->setChecked(nodes[i].checked);
    row->setIcon(badges_.icon(nodes[i].badge));
    QObject::connect(row.get(), &QAction::triggered, [this, i] {
      keep_model_checks();
      handlers_.node((*shown_.nodes)[i].name);
    });
    rows.push_back(row.get());
    node_rows_.push_back(std::move(row));
  }
  nodes_menu_.addActions(rows);
  node_rows_built_ = true;
}

void Tray::update_node_row(QAction& row, const TrayNode& was, const TrayNode& now) {
  if (now.checked != was.checked) row.setChecked(now.checked);
  // The name is not compared, since rows are updated in place only when all names match. The label
  // is put together again because it holds the latency.
  if (now.latency != was.latency) row.setText(node_label(now));
  if (now.badge != was.badge) row.setIcon(badges_.icon(now.badge));
}

}  // namespace quorvel::shell
