#include "core/core_diagnostics.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "util/utf8.h"

namespace quorvel::core_diagnostics {
namespace {

constexpr std::string_view kRedacted = "[redacted]";
constexpr std::string_view kHeading = "\nRecent mihomo output:\n";

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Every pattern here backtracks at most linearly, so the default step limit
// would only refuse very long lines.
pcre2_match_context* unlimited_matching() {
  static pcre2_match_context* const context = [] {
    pcre2_match_context* created = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(created, UINT32_MAX);
    return created;
  }();
  return context;
}

// Enough for the whole match and the one group a pattern here uses.
pcre2_match_data* thread_match_data() {
  thread_local const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(2, nullptr));
  return data.get();
}

// A regular expression with its replacement, matched with Unicode letter case
// and white space like the rest of the program's text handling.
class Pattern {
 public:
  Pattern(std::string_view source, std::string_view replacement) : replacement_(replacement) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP, &error,
                          &offset, nullptr);
    if (code_ == nullptr) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      throw std::logic_error("redaction pattern: " + std::string(reinterpret_cast<const char*>(message)));
    }
    // The interpreter serves where the JIT is unavailable.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // `subject` must be valid UTF-8. None when the engine gave up.
  std::optional<std::string> replace_all(const std::string& subject) const {
    std::string out(subject.size() + 64, '\0');
    for (;;) {
      PCRE2_SIZE length = out.size();
      const int result = pcre2_substitute(
          code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
          PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_NO_UTF_CHECK, thread_match_data(),
          unlimited_matching(), reinterpret_cast<PCRE2_SPTR>(replacement_.data()), replacement_.size(),
          reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
      if (result == PCRE2_ERROR_NOMEMORY) {
        out.resize(length);
        continue;
      }
      if (result < 0) return std::nullopt;
      out.resize(length);
      return out;
    }
  }

 private:
  pcre2_code* code_ = nullptr;
  std::string replacement_;
};

void replace_every(std::string& text, std::string_view needle, std::string_view replacement) {
  std::size_t at = 0;
  while ((at = text.find(needle, at)) != std::string::npos) {
    text.replace(at, needle.size(), replacement);
    at += replacement.size();
  }
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The code point of valid UTF-8 `bytes`, one whole character.
char32_t decode(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return lead;
  char32_t value = lead & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) value = (value << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return value;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t first_char_length(std::string_view text) {
  std::size_t length = 1;
  while (length < text.size() && is_continuation(text[length])) ++length;
  return length;
}

std::size_t last_char_length(std::string_view text) {
  std::size_t length = 1;
  while (length < text.size() && is_continuation(text[text.size() - length])) ++length;
  return length;
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = first_char_length(text);
    if (!is_white_space(decode(text.substr(0, length)))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    const std::size_t length = last_char_length(text);
    if (!is_white_space(decode(text.substr(text.size() - length)))) break;
    text.remove_suffix(length);
  }
  return text;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) end += first_char_length(text.substr(end));
  return text.substr(0, end);
}

}  // namespace

std::string redact(std::string_view text, std::string_view secret) {
  // Never freed: workers abandoned at exit may still be redacting.
  static const Pattern& ANSI = *new Pattern(R"re(\x1b\[[0-9;]*[A-Za-z])re", "");
  static const Pattern& URL = *new Pattern(R"re((?i)https?://[^\s\"'<>]+)re", "[URL redacted]");
  static const Pattern& CREDENTIAL = *new Pattern(
      R"re((?i)((?:password|passwd|secret|token|uuid|private-key|auth-str)[\"']?\s*[:=]\s*)(?:\"[^\"]*\"|'[^']*'|[^\s,;}]+))re",
      "$1[redacted]");

  std::string clean = utf8::lossy(text);
  if (!secret.empty()) replace_every(clean, secret, kRedacted);
  // URLs go before credentials, so a credential whose value is a URL is redacted twice over.
  for (const Pattern* pattern : {&ANSI, &URL, &CREDENTIAL}) {
    auto replaced = pattern->replace_all(clean);
    // The engine hit a resource limit: only dropping the whole text cannot leak.
    if (!replaced) return std::string(kRedacted);
    clean = std::move(*replaced);
  }
  return clean;
}

void Diagnostics::push(std::string_view text, std::string_view secret) {
  const std::string clean = redact(text, secret);
  std::string_view rest = clean;
  for (;;) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    if (!line.empty()) append(std::string(first_chars(line, kMaxLineChars)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

void Diagnostics::append(std::string line) {
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  while (lines_.size() > kMaxLines || bytes_ > kMaxBytes) {
    bytes_ -= lines_.front().size();
    lines_.pop_front();
  }
}

std::string Diagnostics::describe(std::string_view message) const {
  std::string out(message);
  if (lines_.empty()) return out;
  out += kHeading;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines_[i];
  }
  return out;
}

void Diagnostics::clear() {
  lines_.clear();
  bytes_ = 0;
}

}  // namespace quorvel::core_diagnostics
