/*
 * Works out where the program keeps its data, where its executable lies and where its shipped
 * files are. The paths are only computed, so a returned directory may not exist yet. resource_dir
 * takes the executable's path, cannot fail, and falls back to the installed layout.
 */
#include "platform/data_dir.h"

#include <cstdint>
#include <string>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace quorvel::platform {

Result<std::filesystem::path> resolve_data_dir(const std::filesystem::path& override_dir,
                                               const std::filesystem::path& home,
                                               [[maybe_unused]] const std::filesystem::path& xdg_data_home) {
  // An override is returned as given, even when relative; the other sources must be absolute, so
  // an empty one is passed over.
  if (!override_dir.empty()) return override_dir;
#ifdef __APPLE__
  if (home.is_absolute()) return home / "Library" / "Application Support" / kAppIdentifier;
#else
  if (xdg_data_home.is_absolute()) return xdg_data_home / kAppIdentifier;
  if (home.is_absolute()) return home / ".local" / "share" / kAppIdentifier;
#endif
  return make_error("no home directory");
}

Result<std::filesystem::path> executable_path() {
  std::error_code error;
#ifdef __APPLE__
  std::uint32_t size = 0;
  // With no room given, the call only stores the size it needs, terminating NUL included.
  _NSGetExecutablePath(nullptr, &size);
  std::string raw(size, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) return make_error("locate executable: path too long");
  const auto exe = std::filesystem::canonical(raw.c_str(), error);
#else
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
#endif
  if (error) return make_error("locate executable: " + error.message());
  return exe;
}

std::filesystem::path resource_dir(const std::filesystem::path& executable) {
  const std::filesystem::path dir = executable.parent_path();
  // An error in the check counts as no directory.
  std::error_code unknown;
  if (std::filesystem::is_directory(dir / "resources", unknown)) return dir / "resources";
#ifdef __APPLE__
  return dir.parent_path() / "Resources";
#else
  return dir.parent_path() / "share" / "quorvel";
#endif
}

}  // namespace quorvel::platform
