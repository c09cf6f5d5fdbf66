#pragma once

#include "util/locked.h"

namespace quorvel {

// The service session as the rest of the program sees it.
class AuthState {
 public:
  Locked<bool> logged_in{false};
};

}  // namespace quorvel
