/*
 * Gives tests a private directory and a way to check file modes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace quorvel::testing {

// A fresh directory removed with its content at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a mutable string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline mode_t permission_bits(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Drops the file type: 0100600 becomes 0600. A missing file gives 0, because info starts zeroed.
  return info.st_mode & 07777;
}

}  // namespace quorvel::testing
