/*
 * Checks the parsing of the release delay, then drives a real web page through hiding, freezing,
 * release and rebuilding. The fixture loads a small page in a view; a test calls watch() to attach
 * a PageLifecycle, changes the view's visibility and pumps the event loop until the page reaches a
 * state. loads_ and released_ count what happened on the way.
 */
#include "page_lifecycle.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include <QCoreApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace quorvel::shell {
namespace {

using namespace std::chrono_literals;
using LifecycleState = QWebEnginePage::LifecycleState;

TEST(ReleaseDelay, IsAWholePositiveNumberOfMilliseconds) {
  const struct {
    std::string_view text;
    std::optional<std::chrono::milliseconds> delay;
  } cases[] = {
      {"300000", 300000ms}, {"1", 1ms},         {"0", std::nullopt},   {"-5", std::nullopt},
      {"", std::nullopt},   {"5s", std::nullopt}, {" 5", std::nullopt}, {"+5", std::nullopt},
      {"2147483648", std::nullopt},
  };
  // "5s" parses as 5 but leaves a character over, from_chars takes neither a leading space nor a
  // plus sign, and 2147483648 is one more than a 32-bit int holds.
  for (const auto& [text, delay] : cases) EXPECT_EQ(parse_release_delay(text), delay) << '"' << text << '"';
}

// The loop has to be pumped because timers and queued signals are delivered through it. The
// condition is tested before the deadline, so one that already holds succeeds without handling any
// event.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

constexpr auto kRelease = 400ms;
// Generous: the engine answers slowly on a loaded machine without a GPU.
constexpr auto kEngine = 30s;

// A page in a view, loaded, the way the main window holds the front end.
class PageLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.setPage(page_);
    QObject::connect(page_, &QWebEnginePage::loadFinished, [this](bool ok) { loads_ += ok ? 1 : 0; });
    page_->load(QUrl(QStringLiteral("data:text/html,<p>front end</p>")));
  }

  void show_loaded() {
    view_.show();
    ASSERT_TRUE(pump_until([&] { return page_->isVisible() && loads_ == 1; }, kEngine));
  }

  void watch() {
    // The page is its parent and deletes it. Whether the page is visible at this moment decides if
    // it counts as hidden from the start.
    new PageLifecycle(*page_, kRelease, [this] { ++released_; });
  }

  bool reaches(LifecycleState state, std::chrono::milliseconds limit) {
    return pump_until([&] { return page_->lifecycleState() == state; }, limit);
  }

  // Declared first so that it goes last: the view takes its child page with it, and a page must be
  // gone before its profile.
  QWebEngineProfile profile_;
  QWebEngineView view_;
  QWebEnginePage* page_ = new QWebEnginePage(&profile_, &view_);
  int loads_ = 0;
  int released_ = 0;
};

TEST_F(PageLifecycleTest, HiddenPageIsFrozenAtOnceReleasedAfterTheDelayAndRebuiltWhenShown) {
  show_loaded();
  watch();
  view_.hide();
  // Read after hide() but before events are pumped, so the release timer has not started yet and
  // the measured time cannot fall short of its run.
  const auto hidden = std::chrono::steady_clock::now();
  ASSERT_TRUE(reaches(LifecycleState::Frozen, 1s));
  ASSERT_TRUE(reaches(LifecycleState::Discarded, kEngine));
  // A coarse timer may fire up to 5% early.
  EXPECT_GE(std::chrono::steady_clock::now() - hidden, kRelease * 95 / 100);
  EXPECT_EQ(released_, 1);

  view_.show();
  EXPECT_EQ(page_->lifecycleState(), LifecycleState::Active);
  EXPECT_TRUE(pump_until([&] { return loads_ == 2; }, kEngine)) << "the page was not loaded again";
}

TEST_F(PageLifecycleTest, PageShownAgainBeforeTheDelayResumesAndKeepsItsRenderer) {
  show_loaded();
  watch();
  view_.hide();
  ASSERT_TRUE(reaches(LifecycleState::Frozen, 1s));
  view_.show();
  EXPECT_EQ(page_->lifecycleState(), LifecycleState::Active);
  // Waits 1200 ms, three times the delay, so a timer left running would have fired.
  EXPECT_FALSE(reaches(LifecycleState::Discarded, kRelease * 3));
  EXPECT_EQ(released_, 0);
  EXPECT_EQ(loads_, 1);
}

TEST_F(PageLifecycleTest, PageHiddenFromTheStartBootsUnfrozenAndIsReleasedAfterTheDelay) {
  ASSERT_TRUE(pump_until([&] { return loads_ == 1; }, kEngine));
  watch();
  // Looks for 200 ms, half the delay, so the release cannot come first and hide a wrong freeze.
  EXPECT_FALSE(reaches(LifecycleState::Frozen, kRelease / 2));
  ASSERT_TRUE(reaches(LifecycleState::Discarded, kEngine));
  EXPECT_EQ(released_, 1);
}

}  // namespace
}  // namespace quorvel::shell
