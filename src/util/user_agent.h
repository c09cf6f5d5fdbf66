#pragma once

#include <string>

namespace quorvel {

// "Quorvel-Desktop/<version>", the same for every client that sets one.
const std::string& user_agent();

}  // namespace quorvel
