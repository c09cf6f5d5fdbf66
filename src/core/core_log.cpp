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

// Longest escape sequence removed as one. A longer or unterminated one loses only its introducer,
// so one stray introducer cannot hide the rest of a line.
constexpr std::size_t kMaxSequenceBytes = 4096;

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
// UTF-8 lead byte of U+0080 to U+00BF; the C1 controls follow it with 0x80 to 0x9F.
constexpr char kC1Lead = '\xC2';
constexpr char kC1Csi = '\x9B';
constexpr char kC1Osc = '\x9D';
constexpr char kC1St = '\x9C';

bool in_range(char c, unsigned char low, unsigned char high) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

// Terminal escape sequences in valid UTF-8 text (ECMA-48): CSI, OSC and the other control strings,
// and the short ESC sequences, in both the ESC and the UTF-8 C1 forms. Asked at increasing
// positions, it reads the text in linear time however many introducers it holds.
class EscapeSequences {
 public:
  explicit EscapeSequences(std::string_view text) : text_(text) {}

  // The bytes to drop at `at`: a whole sequence, or only the introducer of one that is malformed,
  // unterminated or too long; 0 when no sequence starts there.
  std::size_t length_at(std::size_t at) {
    if (text_[at] == kEsc) return escaped_length(at);
    if (text_[at] != kC1Lead || at + 1 == text_.size()) return 0;
    if (text_[at + 1] == kC1Csi) return bounded(at, control_sequence_end(at + 2), 2);
    if (text_[at + 1] == kC1Osc) return bounded(at, control_string_end(at + 2), 2);
    return 0;
  }

 private:
  static constexpr std::size_t kNone = std::string_view::npos;

  std::size_t escaped_length(std::size_t at) {
    const std::size_t next = at + 1;
    if (next == text_.size()) return 1;
    switch (text_[next]) {
      case '[':
        return bounded(at, control_sequence_end(next + 1), 2);
      case ']':  // OSC
      case 'P':  // DCS
      case 'X':  // SOS
      case '^':  // PM
      case '_':  // APC
        return bounded(at, control_string_end(next + 1), 2);
      default:
        return bounded(at, short_sequence_end(next), 1);
    }
  }

  static std::size_t bounded(std::size_t at, std::size_t end, std::size_t introducer) {
    return end != kNone && end - at <= kMaxSequenceBytes ? end - at : introducer;
  }

  // Past the final byte of parameter and intermediate bytes starting at `from`.
  std::size_t control_sequence_end(std::size_t from) const {
    const std::size_t limit = std::min(text_.size(), from + kMaxSequenceBytes);
    std::size_t at = from;
    while (at < limit && in_range(text_[at], 0x20, 0x3F)) ++at;
    return at < limit && in_range(text_[at], 0x40, 0x7E) ? at + 1 : kNone;
  }

  // Past intermediate bytes and the final byte of "ESC I... F".
  std::size_t short_sequence_end(std::size_t from) const {
    const std::size_t limit = std::min(text_.size(), from + kMaxSequenceBytes);
    std::size_t at = from;
    while (at < limit && in_range(text_[at], 0x20, 0x2F)) ++at;
    return at < limit && in_range(text_[at], 0x30, 0x7E) ? at + 1 : kNone;
  }

  // Past the string's terminator: BEL, ESC \ or U+009C.
  std::size_t control_string_end(std::size_t from) {
    const std::size_t end = terminator_at_or_after(from);
    if (end == kNone) return kNone;
    return text_[end] == kBel ? end + 1 : end + 2;
  }

  // Remembered between calls, so no byte is searched twice.
  std::size_t terminator_at_or_after(std::size_t from) {
    if (terminator_known_ && (terminator_ == kNone || terminator_ >= from)) return terminator_;
    terminator_known_ = true;
    for (terminator_ = text_.find_first_of(kTerminatorStarts, from); terminator_ != kNone;
         terminator_ = text_.find_first_of(kTerminatorStarts, terminator_ + 1)) {
      if (is_terminator(terminator_)) break;
    }
    return terminator_;
  }

  bool is_terminator(std::size_t at) const {
    if (text_[at] == kBel) return true;
    if (at + 1 == text_.size()) return false;
    return text_[at + 1] == (text_[at] == kEsc ? '\\' : kC1St);
  }

  static constexpr std::string_view kTerminatorStarts{"\x07\x1b\xC2", 3};

  std::string_view text_;
  bool terminator_known_ = false;
  std::size_t terminator_ = kNone;
};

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
  EscapeSequences escapes(valid);
  for (std::size_t at = 0; at < valid.size();) {
    if (const std::size_t sequence = escapes.length_at(at)) {
      at += sequence;
      continue;
    }
    const std::string_view character =
        std::string_view(valid).substr(at, char_length(static_cast<unsigned char>(valid[at])));
    at += character.size();
    if (is_control(character)) continue;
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
