/*
 * Measures how long a TCP connection takes to open, as the delay of a proxy. No request is sent
 * over it; the test URL supplies only a host and port.
 */
#include "delay_probe.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace standin {

Result<Endpoint> endpoint_of_url(std::string_view url) {
  const Error unsupported{"unsupported URL: " + std::string(url)};
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return unsupported;
  std::string scheme(url.substr(0, scheme_end));
  // The unsigned char parameter matters: std::tolower is undefined for negative values.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return unsupported;

  const std::string_view rest = url.substr(scheme_end + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  auto endpoint = parse_authority(authority, scheme == "https" ? 443 : 80);
  if (!endpoint.ok() || endpoint.value().host.empty()) return unsupported;
  return endpoint;
}

ProbeOutcome probe(const DelayTarget& target, const Endpoint& test_url, std::chrono::milliseconds timeout) {
  if (target.kind == DelayTarget::Kind::Unreachable) return {ProbeOutcome::Kind::Failed, 0};
  if (timeout.count() <= 0) return {ProbeOutcome::Kind::TimedOut, 0};

  // A steady clock, so a change of the system time can't distort the result.
  const auto started = std::chrono::steady_clock::now();
  const auto dialed = dial_tcp(target.kind == DelayTarget::Kind::Server ? target.server : test_url, timeout);
  if (!dialed.ok()) {
    return {dialed.error().timed_out ? ProbeOutcome::Kind::TimedOut : ProbeOutcome::Kind::Failed, 0};
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto millis = std::chrono::ceil<std::chrono::milliseconds>(elapsed).count();
  // Rounds up, so 0.2 ms becomes 1 and 3.1 ms becomes 4.
  return {ProbeOutcome::Kind::Answered, std::max<int64_t>(1, millis)};
}

}  // namespace standin
