/*
 * Drives a real Tray with models and reads back its menu, icon and tooltip. The fixture writes two
 * plain-coloured icons, creates the tray on them and records reported clicks in clicks_.
 * describe() turns a menu into lines of text, which most layout checks compare, while QAction
 * pointers tell whether rows were kept or built again. Node rows exist while the list is open, so
 * tests reach them through node_list(), which opens it first.
 */
#include "tray.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPixmap>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Plain colours stand in for the artwork, so a test can tell the icons apart.
const QColor kOffColour(0x80, 0x80, 0x80);
const QColor kOnColour(0x00, 0x40, 0xff);

// A failed ASSERT leaves just this helper, not the test that called it; the test is still marked
// as failed.
void write_icon(const std::filesystem::path& file, QColor colour) {
  QImage image(22, 22, QImage::Format_ARGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

QColor centre_colour(const QIcon& icon) {
  const QImage image = icon.pixmap(16, 16).toImage();
  // The middle pixel is far from any edge, so smoothing at a border cannot change the colour
  // compared.
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

// One line per visible entry: its text, "-" for a separator, "> " before a
// submenu, then its states.
std::vector<std::string> describe(const QMenu& menu) {
  std::vector<std::string> lines;
  for (const QAction* action : menu.actions()) {
    // Hidden entries are skipped, so a test sees an entry that the tray hides as missing from the
    // list.
    if (!action->isVisible()) continue;
    if (action->isSeparator()) {
      lines.push_back("-");
      continue;
    }
    // The text is kept raw: a node's name and latency stay separated by a tab, and an ampersand
    // stays doubled.
    std::string line = (action->menu() != nullptr ? "> " : "") + action->text().toStdString();
    if (action->isCheckable()) line += action->isChecked() ? " [x]" : " [ ]";
    if (!action->isEnabled()) line += " (disabled)";
    lines.push_back(line);
  }
  return lines;
}

// Finds an entry by its object name, which does not change with the label. A missing one throws,
// and GoogleTest reports that as a failure of the test instead of letting it go on with a null
// pointer.
QAction& entry(const QMenu& menu, const QString& id) {
  for (QAction* action : menu.actions()) {
    if (action->objectName() == id) return *action;
  }
  throw std::runtime_error("no entry " + id.toStdString());
}

// The id must name an entry that has a submenu, since menu() is null for a plain one.
QMenu& submenu(const QMenu& menu, std::string_view id) {
  return *entry(menu, QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()))).menu();
}

std::vector<QAction*> node_rows(const QMenu& nodes) {
  const QList<QAction*> all = nodes.actions();
  // The list needs its two fixed entries for this to be valid. Five actions give three rows, and a
  // closed list, with just the fixed two, gives none.
  return {all.begin() + 2, all.end()};  // after the speed test and its separator
}

TrayNode node(std::string name, bool checked = false, std::string latency = {}, TrayBadge badge = TrayBadge::None) {
  return {std::move(name), checked, std::move(latency), badge};
}

TrayNodes nodes(std::vector<TrayNode> list) {
  // Each call makes a new shared list, so two equal models hold different pointers and have to be
  // compared by content.
  return std::make_shared<const std::vector<TrayNode>>(std::move(list));
}

// What the back end sends while connected in the smart mode.
TrayModel connected_model() {
  TrayModel model;
  model.connected = true;
  model.toggle_label = "断开连接（关闭系统代理）";
  model.smart_checked = true;
  model.speed_test_label = "⚡ 延迟测速";
  model.nodes = nodes({node("香港 01", true, "86ms", TrayBadge::Green), node("日本 02", false, "timeout", TrayBadge::Grey),
                       node("美国 03")});
  model.rates = "↑ 1.2 KB/s\n↓   0 B/s";
  return model;
}

// A tray on icons of plain colours, recording every click it reports.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    std::filesystem::create_directories(icon_dir_, error);
    ASSERT_FALSE(error) << error.message();
    // Both files must exist before Tray::create(), which fails on an icon it cannot load.
    write_icon(icon_dir_ / kTrayIconOff, kOffColour);
    write_icon(icon_dir_ / kTrayIconOn, kOnColour);
    auto created = Tray::create(icon_dir_, {.item = [this](std::string_view id) { clicks_.emplace_back(id); },
                                            .node = [this](const std::string& name) { clicks_.push_back("node " + name); },
                                            .speed_test = [this] { clicks_.emplace_back("speed test"); }});
    ASSERT_TRUE(created) << created.error().text;
    tray_ = std::move(created).value();
  }

  QMenu& modes() { return submenu(tray_->menu(), tray_item::kProxyModes); }
  QMenu& closed_node_list() { return submenu(tray_->menu(), tray_item::kNodes); }
  // The node list as a user sees it: open, with its rows.
  QMenu& node_list() {
    QMenu& list = closed_node_list();
    // Opened just once: a list already on screen keeps its rows and its place while a test reads
    // it repeatedly.
    if (!list.isVisible()) list.popup({0, 0});
    return list;
  }

  // Order matters here: icon_dir_ is built from resources_, and tray_ comes last so that it is
  // destroyed before clicks_, which its callbacks write to.
  testing::TempDir resources_;
  const std::filesystem::path icon_dir_ = resources_.path() / "icons" / "tray";
  std::vector<std::string> clicks_;
  std::unique_ptr<Tray> tray_;
};

TEST_F(TrayTest, ShowsTheModelsEntriesInOrder) {
  tray_->render(connected_model());

  // The two lines of rates become one menu entry, the line break replaced by three spaces, while
  // the tooltip below keeps them on separate lines.
  EXPECT_THAT(describe(tray_->menu()), ElementsAre("↑ 1.2 KB/s   ↓   0 B/s (disabled)", "显示主界面", "-",
                                                   "断开连接（关闭系统代理）", "> 模式", "> 节点", "-", "退出"));
  EXPECT_THAT(describe(modes()), ElementsAre("智能模式 [x]", "全局模式 [ ]", "高级模式 (disabled)"));
  // A latency follows the name after a tab; a node without one, such as the third, shows its bare
  // name.
  EXPECT_THAT(describe(node_list()),
              ElementsAre("⚡ 延迟测速", "-", "香港 01\t86ms [x]", "日本 02\ttimeout [ ]", "美国 03 [ ]"));
  EXPECT_EQ(tray_->icon().toolTip(), QStringLiteral("Quorvel\n↑ 1.2 KB/s\n↓   0 B/s"));
  EXPECT_EQ(centre_colour(tray_->icon().icon()), kOnColour);
}

TEST_F(TrayTest, BeforeAnyModelItIsGreyWithTheFixedEntries) {
  // The empty text is the connect entry, whose label comes from the model. There is no rates entry
  // at all until a model brings rates.
  EXPECT_THAT(describe(tray_->menu()), ElementsAre("显示主界面", "-", "", "> 模式", "> 节点", "-", "退出"));
  EXPECT_EQ(tray_->icon().toolTip(), QStringLiteral("Quorvel"));
  EXPECT_EQ(centre_colour(tray_->icon().icon()), kOffColour);
}

TEST_F(TrayTest, ModeChecksAndTheNodeListFollowTheModel) {
  struct Case {
    bool smart, global, nodes_enabled;
    std::vector<std::string> modes;
  };
  const std::vector<Case> cases = {
      {true, false, true, {"智能模式 [x]", "全局模式 [ ]", "高级模式 (disabled)"}},
      {false, true, true, {"智能模式 [ ]", "全局模式 [x]", "高级模式 (disabled)"}},
      // The advanced mode: neither checked, and no node list.
      {false, false, false, {"智能模式 [ ]", "全局模式 [ ]", "高级模式 (disabled)"}},
      {true, false, false, {"智能模式 [x]", "全局模式 [ ]", "高级模式 (disabled)"}},
  };
  TrayModel model = connected_model();
  // One tray takes the cases in turn, so each render must also undo what the previous one set. The
  // last case pairs the smart mode with a disabled node list, which shows that the list follows
  // its own flag and not the mode checks.
  for (const Case& c : cases) {
    model.smart_checked = c.smart;
    model.global_checked = c.global;
    model.nodes_enabled = c.nodes_enabled;
    tray_->render(model);
    EXPECT_THAT(describe(modes()), ElementsAreArray(c.modes));
    EXPECT_EQ(entry(tray_->menu(), "nodes").isEnabled(), c.nodes_enabled);
  }
}

TEST_F(TrayTest, TheIconAndTheRatesFollowTheConnection) {
  // Connected first, so the second render has to take back the coloured icon, the rates entry and
  // the tooltip lines.
  tray_->render(connected_model());
  TrayModel off = connected_model();
  off.connected = false;
  off.toggle_label = "连接（开启系统代理）";
  off.rates.clear();
  tray_->render(off);

  EXPECT_EQ(centre_colour(tray_->icon().icon()), kOffColour);
  EXPECT_THAT(describe(tray_->menu()), ElementsAre("显示主界面", "-", "连接（开启系统代理）", "> 模式", "> 节点", "-", "退出"));
  EXPECT_EQ(tray_->icon().toolTip(), QStringLiteral("Quorvel"));
}

TEST_F(TrayTest, IconsAreReadOnceAtCreation) {
  std::error_code error;
  // The files vanish after SetUp() has created the tray. The connected icon has not been displayed
  // before the render below, so it can come only from what was loaded at creation.
  std::filesystem::remove_all(icon_dir_, error);
  ASSERT_FALSE(error) << error.message();
  tray_->render(connected_model());
  EXPECT_EQ(centre_colour(tray_->icon().icon()), kOnColour);
}

TEST_F(TrayTest, EachBadgeHasItsOwnColourAndNoLatencyNoBadge) {
  TrayModel model = connected_model();
  model.nodes = nodes({node("a", false, "1ms", TrayBadge::Green), node("b", false, "200ms", TrayBadge::Yellow),
                       node("c", false, "500ms", TrayBadge::Red), node("d", false, "timeout", TrayBadge::Grey),
                       node("e")});
  tray_->render(model);

  const auto rows = node_rows(node_list());
  ASSERT_EQ(rows.size(), 5U);
  std::vector<QRgb> colours;
  for (size_t i = 0; i < 4; ++i) colours.push_back(centre_colour(rows[i]->icon()).rgb());
  // A set drops duplicates, so four entries mean four different colours.
  EXPECT_EQ(std::set<QRgb>(colours.begin(), colours.end()).size(), 4U) << "two bands share a colour";
  EXPECT_TRUE(rows[4]->icon().isNull());
  // One pixmap per band, shared by its rows.
  model.nodes = nodes({node("a", false, "2ms", TrayBadge::Green), node("b", false, "3ms", TrayBadge::Green),
                       node("c", false, "500ms", TrayBadge::Red), node("d", false, "timeout", TrayBadge::Grey),
                       node("e")});
  // Names and order stay the same, so the tray keeps its rows and the pointers in rows remain
  // valid; row b merely moves from yellow to green.
  tray_->render(model);
  // Equal cache keys mean that both icons share the same data, not merely the same look.
  EXPECT_EQ(rows[1]->icon().cacheKey(), rows[0]->icon().cacheKey());
}

TEST_F(TrayTest, NodeNamesShowAsWrittenOnOneLine) {
  struct Case {
    std::string name;
    QString shown;
  };
  const std::vector<Case> cases = {
      {"US & Canada", QStringLiteral("US && Canada")},
      {"&&", QStringLiteral("&&&&")},
      {"two\nlines", QStringLiteral("two lines")},
      {"dos\r\nline", QStringLiteral("dos line")},
      {"tab\tinside", QStringLiteral("tab inside")},
      {"para\u2029graph", QStringLiteral("para graph")},
      {"مرحبا 01", QStringLiteral("مرحبا 01")},
      {"\u202eevil", QStringLiteral("\u202eevil")},
      {"🇯🇵 東京 ⚡", QStringLiteral("🇯🇵 東京 ⚡")},
  };
  std::vector<TrayNode> list;
  // Every name gets a latency, so the text also shows that the one tab left in a row is the
  // separator before it.
  for (const Case& c : cases) list.push_back(node(c.name, false, "12ms", TrayBadge::Green));
  TrayModel model = connected_model();
  model.nodes = nodes(list);
  tray_->render(model);

  const auto rows = node_rows(node_list());
  ASSERT_EQ(rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Qt reads a single ampersand in a menu as a shortcut mark, so each is doubled: "&&" becomes
    // four. Line breaks and tabs turn into spaces, with "\r\n" giving one space and not two, while
    // right-to-left text and its control character pass through unchanged.
    EXPECT_EQ(rows[i]->text(), cases[i].shown + QStringLiteral("\t12ms")) << cases[i].name;
    rows[i]->trigger();
    EXPECT_EQ(clicks_.back(), "node " + cases[i].name) << "a click reports the name as the back end wrote it";
  }
}

// Counts the changes of every entry in a menu and its submenus.
class ChangeCounter {
 public:
  // Watches the entries that exist at this moment. Rows built later are not counted, so a test
  // interested in them opens the node list first.
  explicit ChangeCounter(const QMenu& menu) { watch(menu); }
  std::map<std::string, int> counts() const { return counts_; }

 private:
  void watch(const QMenu& menu) {
    for (QAction* action : menu.actions()) {
      // The text is read when the signal fires, so a row whose label has just changed is counted
      // under its new label.
      QObject::connect(action, &QAction::changed, [this, action] { ++counts_[action->text().toStdString()]; });
      // Submenus are entries with a menu of their own, so the recursion reaches the modes and the
      // nodes as well.
      if (action->menu() != nullptr) watch(*action->menu());
    }
  }
  std::map<std::string, int> counts_;
};

TEST_F(TrayTest, AnIdenticalModelChangesNothing) {
  tray_->render(connected_model());
  ChangeCounter counter(tray_->menu());

  tray_->render(connected_model());  // equal rows in a list of its own

  EXPECT_THAT(counter.counts(), IsEmpty());
}

TEST_F(TrayTest, NewLatenciesChangeOnlyTheirRows) {
  tray_->render(connected_model());
  // Opening the list here builds the rows, so the counter created next can watch them.
  const auto before = node_rows(node_list());
  ChangeCounter counter(tray_->menu());

  TrayModel model = connected_model();
  model.nodes = nodes({node("香港 01", true, "86ms", TrayBadge::Green), node("日本 02", false, "250ms", TrayBadge::Yellow),
                       node("美国 03", false, "40ms", TrayBadge::Green)});
  tray_->render(model);

  // Compares pointers, not texts: the same QAction objects must have taken the new latencies.
  EXPECT_EQ(node_rows(node_list()), before) << "rows were built again";
  EXPECT_THAT(describe(node_list()),
              ElementsAre("⚡ 延迟测速", "-", "香港 01\t86ms [x]", "日本 02\t250ms [ ]", "美国 03\t40ms [ ]"));
  for (const auto& [text, changes] : counter.counts()) {
    // The first node has the same latency in both models, so neither its label nor a fixed entry
    // may appear among the changes.
    EXPECT_THAT(text, ::testing::AnyOf("日本 02\t250ms", "美国 03\t40ms")) << "an unchanged entry was touched";
  }
}

TEST_F(TrayTest, AChoiceMovesOnlyTheCheckMarks) {
  tray_->render(connected_model());
  const auto before = node_rows(node_list());
  TrayModel model = connected_model();
  model.nodes = nodes({node("香港 01", false, "86ms", TrayBadge::Green), node("日本 02", true, "timeout", TrayBadge::Grey),
                       node("美国 03")});
  tray_->render(model);

  // The check moves from the first node to the second while names and order stay, so the rows must
  // be the same objects.
  EXPECT_EQ(node_rows(node_list()), before);
  EXPECT_THAT(describe(node_list()),
              ElementsAre("⚡ 延迟测速", "-", "香港 01\t86ms [ ]", "日本 02\ttimeout [x]", "美国 03 [ ]"));
}

TEST_F(TrayTest, OtherNamesOrAnotherOrderBuildTheRowsAgain) {
  tray_->render(connected_model());
  const auto first = node_rows(node_list());

  TrayModel model = connected_model();
  // The same three nodes in another order: the last one moves to the front, which is enough to
  // need new rows.
  model.nodes = nodes({node("美国 03"), node("香港 01", true, "86ms", TrayBadge::Green),
                       node("日本 02", false, "timeout", TrayBadge::Grey)});
  tray_->render(model);
  const auto reordered = node_rows(node_list());
  EXPECT_THAT(describe(node_list()),
              ElementsAre("⚡ 延迟测速", "-", "美国 03 [ ]", "香港 01\t86ms [x]", "日本 02\ttimeout [ ]"));
  // None of the new rows may be one of the old objects.
  for (QAction* row : reordered) EXPECT_THAT(first, ::testing::Not(::testing::Contains(row)));

  model.nodes = nodes({node("美国 03")});
  tray_->render(model);
  EXPECT_THAT(describe(node_list()), ElementsAre("⚡ 延迟测速", "-", "美国 03 [ ]"));
  // An empty list is a valid model; it leaves the speed test and its separator standing.
  model.nodes = nodes({});
  tray_->render(model);
  EXPECT_THAT(describe(node_list()), ElementsAre("⚡ 延迟测速", "-"));
}

// Whether the rows of a closed list go within a few seconds, the event loop running.
bool rows_released(const QMenu& list) {
  QElapsedTimer waited;
  waited.start();
  // Waits up to three times the period for which the tray keeps the rows, but returns as soon as
  // they are gone. Events must be processed meanwhile, or the tray could not remove them.
  while (waited.elapsed() < 3 * Tray::kNodeRowsKeptAfterClose.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (node_rows(list).empty()) return true;
  }
  return false;
}

TEST_F(TrayTest, TheNodeRowsExistOnlyWhileTheListIsOpen) {
  tray_->render(connected_model());
  QMenu& list = closed_node_list();
  EXPECT_THAT(describe(list), ElementsAre("⚡ 延迟测速", "-")) << "rows built for a closed list";

  list.popup({0, 0});
  // Index 1 is the second node; the speed test and separator are not counted by node_rows().
  QAction* row = node_rows(list).at(1);
  list.hide();
  // The row must outlive the closing of the list for this click to arrive, which is why removal is
  // delayed. Once rows_released() below has succeeded, the pointer is no longer valid.
  row->trigger();  // a menu reports the click after it has closed
  EXPECT_THAT(clicks_, ElementsAre("node 日本 02"));
  EXPECT_TRUE(rows_released(list)) << "rows kept after the list closed";

  TrayModel model = connected_model();
  model.nodes = nodes({node("美国 03", true, "40ms", TrayBadge::Green)});
  // Rendered while the list is closed, so the next opening must build its rows from this model and
  // not from the one before.
  tray_->render(model);
  list.popup({0, 0});
  EXPECT_THAT(describe(list), ElementsAre("⚡ 延迟测速", "-", "美国 03\t40ms [x]"));
}

TEST_F(TrayTest, ClicksReportTheirIdentifiersAndLeaveTheChecksToTheModel) {
  TrayModel model = connected_model();
  model.smart_checked = false;  // the advanced mode
  tray_->render(model);

  entry(tray_->menu(), "show").trigger();
  entry(tray_->menu(), "toggle_proxy").trigger();
  // Triggering a checkable QAction flips its check mark by itself, so the tray has to set it back
  // to what the model says.
  entry(modes(), "mode_rule").trigger();
  entry(modes(), "mode_global").trigger();
  // The first action of the list is the speed test, which reports through a callback of its own.
  node_list().actions().at(0)->trigger();
  node_rows(node_list()).at(1)->trigger();
  node_rows(node_list()).at(0)->trigger();
  entry(tray_->menu(), "quit").trigger();

  EXPECT_THAT(clicks_, ElementsAre("show", "toggle_proxy", "mode_rule", "mode_global", "speed test", "node 日本 02",
                                   "node 香港 01", "quit"));
  // Both modes were clicked, yet neither is checked, because no new model arrived; likewise the
  // first node below keeps its mark after the second was clicked.
  EXPECT_THAT(describe(modes()), ElementsAre("智能模式 [ ]", "全局模式 [ ]", "高级模式 (disabled)"));
  EXPECT_THAT(describe(node_list()),
              ElementsAre("⚡ 延迟测速", "-", "香港 01\t86ms [x]", "日本 02\ttimeout [ ]", "美国 03 [ ]"));
}

TEST_F(TrayTest, APlainClickOpensTheMenu) {
  // Emits the icon's own signal, since a test cannot click in the desktop's tray. Trigger is the
  // reason Qt gives for a plain click.
  Q_EMIT tray_->icon().activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(tray_->menu().isVisible());
  tray_->menu().hide();
}

TEST_F(TrayTest, AnOpenNodeListTakesInNewLatencies) {
  TrayModel model = connected_model();
  model.nodes = nodes({node("a"), node("b"), node("c")});
  tray_->render(model);
  node_list().popup({0, 0});
  // Measured while no node has a latency, so the labels are at their shortest.
  const int narrow = node_list().width();

  model.nodes = nodes({node("a", false, "timeout", TrayBadge::Grey), node("b", false, "1234ms", TrayBadge::Red),
                       node("c")});
  tray_->render(model);

  EXPECT_THAT(describe(node_list()), ElementsAre("⚡ 延迟测速", "-", "a\ttimeout [ ]", "b\t1234ms [ ]", "c [ ]"));
  // The longer labels need more room, and an open menu must be laid out again to get it; a list
  // left at its old width would fail here.
  EXPECT_GT(node_list().width(), narrow) << "the open list was not laid out for its badges";
  node_list().hide();
}

// Starts from an empty directory, unlike TrayTest, so that each step can add one icon file and
// look at the result.
class TrayIconFileTest : public ::testing::Test {
 protected:
  // Folds both outcomes into one string for a plain comparison. A tray that does get created is
  // destroyed on return, and its callbacks are left empty because nothing is clicked.
  std::string create_error() {
    auto created = Tray::create(dir_.path(), {});
    return created ? std::string("created") : created.error().text;
  }
  testing::TempDir dir_;
};

TEST_F(TrayIconFileTest, AMissingOrBrokenIconFailsTheCreation) {
  const std::string off = (dir_.path() / kTrayIconOff).string();
  const std::string on = (dir_.path() / kTrayIconOn).string();
  // Both files are missing at first, and the error names the disconnected icon, so that one is
  // loaded first.
  EXPECT_EQ(create_error(), "failed to load tray icon at \"" + off + "\": File not found");

  write_icon(dir_.path() / kTrayIconOff, kOffColour);
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the next creation. The file now exists but holds no image, which gives a different reason from
  // a missing one.
  std::ofstream(on) << "not a picture";
  EXPECT_EQ(create_error(), "failed to load tray icon at \"" + on + "\": Unsupported image format");

  write_icon(dir_.path() / kTrayIconOn, kOnColour);
  EXPECT_EQ(create_error(), "created");
}

}  // namespace
}  // namespace quorvel::shell
