/*
 * Turns a requested path into a real file in two passes: the text is cleaned and ".." rejected,
 * then the resolved location is compared with the resolved root. content_type_for works
 * separately, from the file name alone.
 */
#include "ui_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>
#include <utility>

namespace quorvel::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIndex = "index.html";

// Compares whole path components, not characters, so /srv/ui-old does not count as inside /srv/ui.
// Both paths must already be canonical.
bool is_within(const fs::path& root, const fs::path& candidate) {
  auto [root_end, unused] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
  return root_end == root.end();
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

Result<fs::path> resolve_ui_file(const fs::path& root, std::string_view url_path) {
  const std::string shown(url_path);
  // System calls end a path at the first NUL, so the file found could differ from the one named.
  if (url_path.find('\0') != std::string_view::npos) return make_error("ui path is malformed: " + shown);

  fs::path relative;
  // "/assets//./app.js" becomes "assets/app.js". A ".." is refused even where it would stay
  // inside, as in "a/../b.js".
  for (const auto& part : fs::path(std::string(url_path)).relative_path()) {
    if (part == "..") return make_error("ui path leaves the ui directory: " + shown);
    if (!part.empty() && part != ".") relative /= part;
  }
  if (relative.empty()) relative = kIndex;

  std::error_code error;
  // The root may itself be a link; unless it is resolved too, no resolved file would match it.
  const fs::path real_root = fs::canonical(root, error);
  if (error) return make_error("ui directory is missing: " + root.string());
  // canonical() follows every symlink, so a link pointing outside shows up here.
  const fs::path real_file = fs::canonical(real_root / relative, error);
  if (error) return make_error("ui file not found: " + shown);
  if (!is_within(real_root, real_file)) return make_error("ui path leaves the ui directory: " + shown);
  // A directory such as "assets/" exists and passes the checks above, but is refused here.
  if (!fs::is_regular_file(real_file, error)) return make_error("ui file not found: " + shown);
  return real_file;
}

std::string_view content_type_for(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  }};
  // Lowered, so "LOGO.PNG" is found under ".png"; an unlisted or missing extension falls through
  // to the generic binary type.
  const std::string extension = lower(file.extension().string());
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace quorvel::shell
