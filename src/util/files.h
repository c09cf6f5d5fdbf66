#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "util/result.h"

namespace quorvel::files {

// Private to the user: the data directory holds the controller secret and cookies.
inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates `dir` and missing ancestors with `mode`; an existing directory is left as it is.
Status create_dirs(const std::filesystem::path& dir, mode_t mode = kPrivateDirMode);

Result<std::string> read_file(const std::filesystem::path& path);

// Writes the whole file through a sibling temporary and a rename, so readers
// see either the old or the new content and never a torn file.
Status write_atomic(const std::filesystem::path& path, std::string_view content, mode_t mode = kPrivateFileMode);

// Truncates and rewrites the file where it stands (no temporary).
Status write_in_place(const std::filesystem::path& path, std::string_view content, mode_t mode = kPrivateFileMode);

// The operating system's text for errno, without any prefix.
std::string os_error_text(int error_number);

}  // namespace quorvel::files
