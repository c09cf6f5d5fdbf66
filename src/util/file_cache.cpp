/*
 * Reads a file's identity with stat, following symbolic links, so that two calls can be compared
 * for a change.
 */
#include "util/file_cache.h"

#include <sys/stat.h>

namespace quorvel::files {

std::optional<FileVersion> version_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
#ifdef __APPLE__
  const timespec& modified = info.st_mtimespec;
#else
  const timespec& modified = info.st_mtim;
#endif
  // 2 s and 5 ns become 2'000'000'005.
  return FileVersion{info.st_dev, info.st_ino, info.st_size,
                     static_cast<std::int64_t>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec};
}

}  // namespace quorvel::files
