#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace quorvel::core_diagnostics {

// Removes terminal colour sequences, URLs, credentials and every copy of
// `secret` (skipped when empty). Every text taken from the core passes
// through here before it is logged, emitted or shown. Invalid UTF-8 in
// `text` becomes U+FFFD.
std::string redact(std::string_view text, std::string_view secret);

// The most recent lines of the core's output, to explain a failure to the
// user. Not synchronised: its owner guards it.
class Diagnostics {
 public:
  static constexpr std::size_t kMaxLines = 40;
  static constexpr std::size_t kMaxBytes = 8192;
  static constexpr std::size_t kMaxLineChars = 1024;

  // Records the non-blank lines of one chunk of output, redacted and trimmed,
  // dropping the oldest lines beyond the limits.
  void push(std::string_view text, std::string_view secret);

  // `message` followed by the recorded lines; unchanged when there are none.
  std::string describe(std::string_view message) const;

  void clear();

 private:
  void append(std::string line);

  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
};

}  // namespace quorvel::core_diagnostics
