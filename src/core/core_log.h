#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel::core_log {

// Enough for any record the core writes; a runaway line must not swell the
// window's list of entries.
inline constexpr std::size_t kMaxMessageBytes = 8192;
// Marks a message cut at kMaxMessageBytes.
inline constexpr std::string_view kCut = "\xE2\x80\xA6";

// One line of the core's output as the logs screen files it.
struct Entry {
  std::string level;    // the line's own level word, lower-case; "info" when it names none
  std::string message;  // the whole line, redacted and made safe to show
};

// The value of the line's "level" field (key=value fields, values optionally
// double-quoted), lower-case; none unless it is one word of 1 to 16 ASCII
// letters. Colour sequences must already be gone.
std::optional<std::string> level_of(std::string_view line);

// `text` as valid UTF-8 (U+FFFD for invalid bytes) without terminal escape
// sequences and control characters (tab kept); a longer result is cut at a
// character boundary to at most kMaxMessageBytes and followed by kCut.
std::string displayable(std::string_view text);

// A raw output line: redacted with `secret`, its level read, made displayable.
Entry entry(std::string_view raw_line, std::string_view secret);

// The event payload: {"level": …, "message": …}.
nlohmann::json to_json(const Entry& entry);

}  // namespace quorvel::core_log
