/*
 * Recovers text by XOR-ing every byte with the same key byte, then passes it through utf8::lossy.
 */
#include "service/obfuscate.h"

#include "util/utf8.h"

namespace quorvel::obfuscate {

std::string decode(std::span<const std::uint8_t> bytes, std::uint8_t key) {
  std::string plain(bytes.size(), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) plain[i] = static_cast<char>(bytes[i] ^ key);
  return utf8::lossy(plain);
}

}  // namespace quorvel::obfuscate
