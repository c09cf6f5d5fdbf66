#include <gtest/gtest.h>

#include "util/utf8.h"

namespace quorvel {
namespace {

TEST(Utf8Lossy, KeepsValidTextAndReplacesEachFaultOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"🇭🇰 香港 01", "🇭🇰 香港 01"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\x80\x80", r + r},                       // stray continuation bytes
      {"\xE9\xA6", r},                           // truncated three-byte sequence at the end
      {"\xE9\xA6x", r + "x"},                    // truncated in the middle
      {"\xC0\xAF", r + r},                       // overlong slash
      {"\xED\xA0\x80", r + r + r},               // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::lossy(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace quorvel
