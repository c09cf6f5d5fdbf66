#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorvel::obfuscate {

// Built-in operator values are stored XOR-ed with one key byte each, so they
// do not show up as plain text in the program file.
std::string decode(std::span<const std::uint8_t> bytes, std::uint8_t key);

}  // namespace quorvel::obfuscate
