#include "platform/data_dir.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace quorvel::platform {
namespace {

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

Result<std::filesystem::path> resolve_data_dir() {
  if (auto overridden = env_path("QUORVEL_DATA_DIR"); !overridden.empty()) return overridden;
  const std::filesystem::path home = env_path("HOME");
#ifdef __APPLE__
  if (home.is_absolute()) return home / "Library" / "Application Support" / kAppIdentifier;
#else
  if (auto xdg = env_path("XDG_DATA_HOME"); xdg.is_absolute()) return xdg / kAppIdentifier;
  if (home.is_absolute()) return home / ".local" / "share" / kAppIdentifier;
#endif
  return make_error("no home directory");
}

Result<std::filesystem::path> executable_path() {
  std::error_code error;
#ifdef __APPLE__
  std::uint32_t size = 0;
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

}  // namespace quorvel::platform
