#include "util/utf8.h"

#include <cstdint>

namespace quorvel::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Scan {
  std::size_t consumed;  // bytes taken from the input
  bool valid;            // whether they form one whole character
};

// Reads one character at `at`. An invalid sequence consumes its maximal
// well-formed prefix (at least one byte), so each fault becomes one U+FFFD.
Scan scan(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t i = 1;
  for (; i < length && at + i < s.size(); ++i) {
    const std::uint8_t b = byte(at + i);
    const bool ok = i == 1 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
    if (!ok) return {i, false};
  }
  return {i, i == length};
}

}  // namespace

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Scan s = scan(bytes, at);
    if (s.valid) {
      out.append(bytes, at, s.consumed);
    } else {
      out += kReplacement;
    }
    at += s.consumed;
  }
  return out;
}

}  // namespace quorvel::utf8
