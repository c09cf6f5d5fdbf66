/*
 * Builds the agent text on the first call and shares it afterwards.
 */
#include "util/user_agent.h"

#include "util/version.h"

namespace quorvel {

const std::string& user_agent() {
  static const std::string agent = std::string("Quorvel-Desktop/") + kAppVersion;
  return agent;
}

}  // namespace quorvel
