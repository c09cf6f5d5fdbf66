/*
 * Finds the core's executable by trying the configured path, the bundled copy and the search path
 * in that order. A configured path that cannot be executed is an error and does not fall back to
 * the other places.
 */
#include "core/core_program.h"

#include <cerrno>
#include <string>

#include <unistd.h>

#include "util/files.h"
#include "util/utf8.h"

namespace quorvel::clash {
namespace {

constexpr std::string_view kCoreName = "mihomo";

bool executable(const std::filesystem::path& program) { return ::access(program.c_str(), X_OK) == 0; }

}  // namespace

Result<std::filesystem::path> locate_core(const std::filesystem::path& configured,
                                          const std::filesystem::path& resource_dir, std::string_view search_path) {
  if (!configured.empty()) {
    if (!executable(configured)) return make_error(utf8::lossy(configured.native()) + ": " + files::os_error_text(errno));
    return configured;
  }
  const std::filesystem::path bundled = resource_dir / "binaries" / kCoreName;
  if (executable(bundled)) return bundled;
  while (!search_path.empty()) {
    const std::size_t end = search_path.find(':');
    const std::filesystem::path dir(search_path.substr(0, end));
    // The last entry has no colon after it, so the view is emptied and the loop ends. An empty
    // entry, as in "/usr/bin::/bin", gives an empty path, which is not absolute and is skipped.
    search_path.remove_prefix(end == std::string_view::npos ? search_path.size() : end + 1);
    if (dir.is_absolute() && executable(dir / kCoreName)) return dir / kCoreName;
  }
  return make_error("no " + std::string(kCoreName) + " in " + utf8::lossy(bundled.parent_path().native()) +
                    " or on PATH");
}

}  // namespace quorvel::clash
