/*
 * Decodes the service's answers from Base64 and RC4 into a JSON document, and offers both steps
 * and a Base64 encoder on their own. decode_response trims the body, decodes it, decrypts it and
 * hands the text to the JSON parser, and a failure at any step comes back as an error.
 */
#include "service/rc4.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "util/text.h"

namespace quorvel::rc4 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a Base64 character, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Encrypts and decrypts alike, since the data is XOR-ed with a stream that depends on the key
// alone. The key must not be empty: its length is the divisor in the index below.
std::string apply(std::string_view key, std::string_view data) {
  std::array<std::uint8_t, 256> s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The casts to one byte wrap the sum modulo 256, which keeps j a valid index into the table.
    j = static_cast<std::uint8_t>(j + s[i] + static_cast<std::uint8_t>(key[i % key.size()]));
    std::swap(s[i], s[j]);
  }
  std::string out(data.size(), '\0');
  std::uint8_t i = 0;
  // The output phase starts again from zero but goes on with the table as the key left it.
  j = 0;
  for (std::size_t n = 0; n < data.size(); ++n) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    const std::uint8_t k = s[static_cast<std::uint8_t>(s[i] + s[j])];
    out[n] = static_cast<char>(static_cast<std::uint8_t>(data[n]) ^ k);
  }
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Only padded text is accepted. Empty text passes and gives empty bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    // Padding counts only in the last group. An '=' anywhere else reaches sextet, which gives -1
    // and fails the text.
    const std::size_t padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=' && text[at + 3] == '=') : 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4 - padding; ++k) {
      const int value = sextet(text[at + k]);
      if (value < 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    // Moves the bits to where a full group has them. "QQ==" gives 0x410, shifted by 12 to
    // 0x410000, whose top byte is 'A'. "QR==" gives 0x411000 and is refused for its leftover bits.
    group <<= 6 * padding;
    // Canonical form: the bits below the last whole byte are zero.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
    out.push_back(static_cast<char>(group >> 16));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < count ? static_cast<std::uint8_t>(bytes[at + k]) : 0U);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // A group of count bytes fills count + 1 characters, so a single byte gives two characters
      // and two '='.
      out.push_back(k <= count ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
    }
  }
  return out;
}

Result<models::JsonDocument> decode_response(std::string_view body, std::string_view key) {
  if (key.empty()) return make_error("empty response key");
  // Surrounding whitespace would upset the multiple-of-four length check, so it is trimmed first.
  const auto bytes = decode_base64(text::trim(body));
  if (!bytes) return make_error("response is not valid Base64");
  return models::parse_document(rc4::apply(key, *bytes));
}

}  // namespace quorvel::rc4
