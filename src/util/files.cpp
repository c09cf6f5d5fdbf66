/*
 * Reads, writes and creates files through POSIX calls and turns errno into error results. write_to
 * serves both writers: write_atomic sends it to a temporary, flushes that to disk and renames it
 * over the target, while write_in_place lets it truncate the target directly. errno is read or
 * saved before a further call can change it.
 */
#include "util/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::files {
namespace {

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    // write may take fewer bytes than offered; the rest goes in the next round.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status write_to(const std::filesystem::path& path, std::string_view content, mode_t mode, bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return make_error(os_error_text(errno));
  Status status = write_all(fd, content);
  if (status && sync && ::fsync(fd) != 0) status = make_error(os_error_text(errno));
  // The descriptor is closed after a failure too, but the error of close is reported only if
  // nothing failed earlier.
  if (::close(fd) != 0 && status) status = make_error(os_error_text(errno));
  return status;
}

}  // namespace

std::string os_error_text(int error_number) { return std::strerror(error_number); }

Status create_dirs(const std::filesystem::path& dir, mode_t mode) {
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    // EEXIST is also given when a plain file has the name, so the stat below checks that the
    // result is a directory.
    if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) return make_error(os_error_text(errno));
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return make_error(os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return make_error(os_error_text(ENOTDIR));
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return make_error(os_error_text(saved));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

Status write_atomic(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  // Threads of one process may write the same file at once: each writes its own sibling.
  static std::atomic<unsigned> next_temporary{0};
  // Staying in the target's directory keeps the rename within one file system.
  std::filesystem::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(next_temporary.fetch_add(1));
  // Flushed before the rename, so the new name does not point to content still unwritten.
  if (Status written = write_to(temporary, content, mode, true); !written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    return make_error(os_error_text(saved));
  }
  return {};
}

Status write_in_place(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  return write_to(path, content, mode, false);
}

}  // namespace quorvel::files
