/*
 * Writes three log lines that carry credentials on purpose: the controller secret from the config,
 * a subscription URL with a token, and a proxy password.
 */
#include "secret_leaks.h"

#include <algorithm>

#include "log.h"

namespace standin {

void log_secret_lines(const Config& config) {
  logging::info("controller authorization: Bearer " + config.general.secret);
  logging::info("fetching resource from https://subscription.standin.test/api/v1/client/subscribe?token=standin-token");

  // Takes the first proxy with a non-empty password; without one a fixed text stands in, so the
  // line appears for every config.
  const auto with_password = std::find_if(config.proxies.begin(), config.proxies.end(),
                                          [](const ProxyConfig& proxy) { return !proxy.password.empty(); });
  const std::string password = with_password != config.proxies.end() ? with_password->password : "standin-password";
  logging::warning("proxy credentials: password=" + password);
}

}  // namespace standin
