#pragma once

#include <string>
#include <string_view>

namespace quorvel::utf8 {

// Decodes bytes as UTF-8, replacing every invalid or truncated sequence by
// U+FFFD, so paths and process output can always be shown as text.
std::string lossy(std::string_view bytes);

}  // namespace quorvel::utf8
