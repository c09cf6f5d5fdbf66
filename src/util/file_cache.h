#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <sys/types.h>

#include "util/result.h"

namespace quorvel::files {

// What identifies one version of a file: replacing it by rename changes the
// inode, rewriting it in place changes the size or the modification time.
struct FileVersion {
  dev_t device;
  ino_t inode;
  off_t size;
  std::int64_t modified_ns;
  bool operator==(const FileVersion&) const = default;
};

// nullopt when the file cannot be examined.
std::optional<FileVersion> version_of(const std::filesystem::path& path);

// What was last computed from a file, kept while the file stays at the same
// version, so a large file asked about often is parsed once per change. Safe
// from any thread; the computation runs outside the lock.
template <class Value>
class FileCache {
 public:
  using Shared = std::shared_ptr<const Value>;

  // The value for the file's current version: the kept one, or what
  // `compute(path)` gives. Only a success is kept, and only when the file did
  // not change while it was computed.
  template <class Compute>
  Result<Shared> get(const std::filesystem::path& path, Compute&& compute) {
    const std::optional<FileVersion> version = version_of(path);
    if (version) {
      std::lock_guard lock(mutex_);
      if (last_ && last_->path == path && last_->version == *version) return last_->value;
    }
    Result<Value> computed = std::forward<Compute>(compute)(path);
    if (!computed) return computed.error();
    Shared value = std::make_shared<const Value>(std::move(computed).value());
    if (version && version_of(path) == version) {
      std::lock_guard lock(mutex_);
      last_ = Entry{path, *version, value};
    }
    return value;
  }

 private:
  struct Entry {
    std::filesystem::path path;
    FileVersion version;
    Shared value;
  };

  // Guards last_.
  std::mutex mutex_;
  std::optional<Entry> last_;
};

}  // namespace quorvel::files
