#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// A program that never started has no process: waiting on it must not reap
// another child of the test, and signalling it must reach nobody.
TEST(ChildProcessSupport, AProgramThatNeverStartedLeavesOtherChildrenAlone) {
  testing::TempDir dir;
  testing::ChildProcess other("/bin/sh", {"-c", "exit 3"}, {}, dir.path() / "other.log");
  std::this_thread::sleep_for(300ms);  // ended, not yet waited for
  testing::ChildProcess missing(dir.path() / "missing", {}, {}, dir.path() / "missing.log");
  missing.signal(SIGTERM);
  EXPECT_EQ(missing.wait(100ms), -1);
  EXPECT_EQ(other.wait(), 3) << "the missing program's wait took another child's exit";
}

}  // namespace
}  // namespace quorvel
