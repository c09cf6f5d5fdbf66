#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/models.h"
#include "util/result.h"

namespace quorvel::rc4 {

// Standard RC4 with no keystream bytes dropped; the same call encrypts and
// decrypts. `key` must not be empty.
std::string apply(std::string_view key, std::string_view data);

// Standard Base64 (RFC 4648, "+" and "/"), padding required and canonical:
// anything looser is not an answer of the service.
std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// An encoded answer: trimmed, Base64, RC4 under the response key, JSON.
Result<models::JsonDocument> decode_response(std::string_view body, std::string_view key);

}  // namespace quorvel::rc4
