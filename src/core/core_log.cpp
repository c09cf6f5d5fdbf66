/*
 * Turns one raw output line of the core into a log entry. The line is redacted first, and both the
 * level and the message are taken from the redacted text, so colour sequences are gone before the
 * fields are scanned. The level scanner walks key=value fields from left to right, while the
 * message is filtered one character at a time.
 */
#include "core/core_log.h"

#include <algorithm>

#include "core/core_diagnostics.h"
#include "util/text.h"
#include "util/utf8.h"

namespace quorvel::core_log {
namespace {

constexpr std::size_t kMaxLevelLength = 16;
constexpr std::string_view kFieldSeparators = " \t";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A value that is too long or holds anything but letters gives none, not a shortened word, and
// entry then files the line as "info".
std::optional<std::string> level_word(std::string_view value) {
  if (value.empty() || value.size() > kMaxLevelLength) return std::nullopt;
  for (const char c : value) {
    if (!is_ascii_letter(c)) return std::nullopt;
  }
  return text::to_lower_ascii(value);
}

// The value starting at `at` (just past "="); `at` ends past it.
std::string_view take_value(std::string_view line, std::size_t& at) {
  if (at < line.size() && line[at] == '"') {
    // A backslash takes the next character with it, so an escaped quote does not end the value;
    // the backslashes stay in the result. Without a closing quote the value runs to the end of the
    // line.
    const std::size_t start = ++at;
    while (at < line.size() && line[at] != '"') at += (line[at] == '\\' && at + 1 < line.size()) ? 2 : 1;
    const std::string_view value = line.substr(start, at - start);
    if (at < line.size()) ++at;
    return value;
  }
  const std::size_t start = at;
  at = std::min(line.find_first_of(kFieldSeparators, at), line.size());
  return line.substr(start, at - start);
}

// The length of the UTF-8 character whose valid lead byte is `lead`.
std::size_t char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// C0 controls but tab, DEL, and the C1 controls U+0080 to U+009F.
bool is_control(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return (lead < 0x20 && lead != '\t') || lead == 0x7F;
  // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the no-break space, C2 A0, is kept.
  return lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

}  // namespace

std::optional<std::string> level_of(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size()) {
    at = line.find_first_not_of(kFieldSeparators, at);
    if (at == std::string_view::npos) break;
    const std::size_t key_start = at;
    at = std::min(line.find_first_of(" \t=", at), line.size());
    const std::string_view key = line.substr(key_start, at - key_start);
    if (at == line.size() || line[at] != '=') continue;
    ++at;
    // Quoted values are stepped over whole: in msg="level=debug" level=info the first value is
    // level=debug, the scan resumes after its closing quote, and the result is "info".
    const std::string_view value = take_value(line, at);
    // The first level field decides, even when its value is unusable.
    if (key == "level") return level_word(value);
  }
  return std::nullopt;
}

std::string displayable(std::string_view text) {
  const std::string valid = utf8::lossy(text);
  std::string out;
  out.reserve(std::min(valid.size(), kMaxMessageBytes));
  for (std::size_t at = 0; at < valid.size();) {
    const std::string_view character =
        std::string_view(valid).substr(at, char_length(static_cast<unsigned char>(valid[at])));
    at += character.size();
    if (is_control(character)) continue;
    // The mark comes on top of the limit: with 8191 bytes written, a two-byte character would make
    // 8193, so it is left out whole and the three-byte mark brings the result to 8194.
    if (out.size() + character.size() > kMaxMessageBytes) {
      out += kCut;
      break;
    }
    out += character;
  }
  return out;
}

Entry entry(std::string_view raw_line, std::string_view secret) {
  const std::string redacted = core_diagnostics::redact(raw_line, secret);
  return {level_of(redacted).value_or("info"), displayable(redacted)};
}

nlohmann::json to_json(const Entry& entry) { return {{"level", entry.level}, {"message", entry.message}}; }

}  // namespace quorvel::core_log
