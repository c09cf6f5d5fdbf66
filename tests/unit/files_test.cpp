/*
 * Checks the file helpers against a real temporary directory: whole-file replacement, private
 * modes, and errors that carry the system's text. Results are read back from disk, so the cases
 * cover what other programs would find there.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/files.h"

namespace quorvel {
namespace {

using testing::permission_bits;
using testing::TempDir;

TEST(Files, WriteAtomicReplacesWholeFilePrivatelyAndLeavesNoTemporary) {
  TempDir dir;
  const auto path = dir.path() / "config.yaml";
  // Longer than the second content, so overwriting without truncation would leave a visible tail.
  ASSERT_TRUE(files::write_atomic(path, "old content that is longer").ok());
  ASSERT_TRUE(files::write_atomic(path, "new").ok());
  EXPECT_EQ(*files::read_file(path), "new");
  EXPECT_EQ(permission_bits(path), 0600u);
  int entries = 0;
  // Counts what is left in the directory; a forgotten temporary file would make it two.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, ConcurrentWritersOfOneFileEachLeaveItWhole) {
  TempDir dir;
  const auto path = dir.path() / "subscriptions.json";
  std::vector<std::string> contents;
  // Each writer has 64 KiB of one letter. A file mixed from two writers, or cut short, equals none
  // of the eight contents.
  for (char c = 'a'; c < 'a' + 8; ++c) contents.emplace_back(64 * 1024, c);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (const auto& content : contents) {
    writers.emplace_back([&path, &content, &failures] {
      for (int i = 0; i < 20; ++i) failures += files::write_atomic(path, content).ok() ? 0 : 1;
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_NE(std::find(contents.begin(), contents.end(), *files::read_file(path)), contents.end());
}

TEST(Files, FailuresCarryTheOperatingSystemText) {
  TempDir dir;
  const auto missing_parent = dir.path() / "absent" / "file";
  const Status written = files::write_atomic(missing_parent, "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().text, "No such file or directory");
  EXPECT_EQ(files::read_file(missing_parent).error().text, "No such file or directory");
}

TEST(Files, CreateDirsMakesMissingAncestorsPrivate) {
  TempDir dir;
  const auto nested = dir.path() / "a" / "b" / "c";
  ASSERT_TRUE(files::create_dirs(nested).ok());
  EXPECT_EQ(permission_bits(dir.path() / "a"), 0700u);
  EXPECT_EQ(permission_bits(nested), 0700u);
  // A directory that exists already counts as success, but a regular file of that name, as below,
  // does not.
  EXPECT_TRUE(files::create_dirs(nested).ok());

  ASSERT_TRUE(files::write_atomic(dir.path() / "file", "x").ok());
  EXPECT_FALSE(files::create_dirs(dir.path() / "file").ok());
}

}  // namespace
}  // namespace quorvel
