/*
 * Checks that saving a setting replaces the settings file as a whole: a write that fails part way
 * leaves the old content and mode, and saves from several threads keep one another's keys. The
 * first test lowers the process's file size limit inside one scope. That scope must end before
 * anything else writes a larger file.
 */
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "context/settings.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quorvel {
namespace {

// Caps the size of any file this process writes, as a full disk would, until destroyed.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Passing the limit raises SIGXFSZ, which by default ends the process; once ignored, the write
    // fails with EFBIG instead.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved_;
    // The hard limit stays, since an unprivileged process could not raise it again.
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST(SettingsFile, AWriteCutOffHalfWayLeavesTheOldSettingsWhole) {
  testing::TempDir dir;
  Settings settings(dir.path() / "tessaly-configs" / "configs.json");
  ASSERT_TRUE(settings.store("proxyMode", "global"));
  ASSERT_TRUE(settings.store("autoConnect", true));
  const std::string before = *files::read_file(settings.file());

  Status written;
  {
    // The new value alone takes 4096 bytes, so a save that has begun writing breaks off.
    const FileSizeLimit full_disk(before.size() + 16);
    written = settings.store("currentProfile", std::string(4096, 'x'));
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(*files::read_file(settings.file()), before);
  EXPECT_EQ(settings.read()["proxyMode"], "global");
  EXPECT_EQ(testing::permission_bits(settings.file()), 0600u);
}

TEST(SettingsFile, ConcurrentChangesOfDifferentKeysAllLand) {
  testing::TempDir dir;
  Settings settings(dir.path() / "configs.json");
  std::vector<std::thread> writers;
  for (int i = 0; i < 16; ++i) {
    writers.emplace_back([&settings, i] { (void)settings.store("key" + std::to_string(i), i); });
  }
  for (auto& writer : writers) writer.join();
  const auto stored = settings.read();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(stored.value("key" + std::to_string(i), -1), i) << i;
}

}  // namespace
}  // namespace quorvel
