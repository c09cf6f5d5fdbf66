#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/core_endpoints.h"
#include "util/http.h"
#include "util/result.h"

namespace quorvel {

inline constexpr std::chrono::seconds kControllerTimeout{10};

// Where controller requests go and the secret they carry. The program always
// aims at kControllerBase; tests aim at a server of their own.
struct ControllerTarget {
  std::string base;
  std::string secret;
};

// A fresh client for one controller request: 10-second total limit, no proxy,
// no user agent. Error: "http client: {error}".
Result<http::Client> clash_client();

// Every call below sends one request to base + `path` (which starts with "/"
// and may carry a query) with "Authorization: Bearer {secret}". Error texts
// name `path` as given and the status with its reason phrase, e.g.
// "GET /version: 404 Not Found {body}".

// The answer parsed as JSON; an empty 2xx body is null.
Result<nlohmann::json> clash_get(const ControllerTarget& target, std::string_view path);

// The answer's text, checked to be JSON but not rewritten, for passing it on
// unchanged; an empty 2xx body is "null". Errors as clash_get.
Result<std::string> clash_get_text(const ControllerTarget& target, std::string_view path);

// A request to base + `path` with the bearer secret (kept out of logs) and,
// unless null, `body` as JSON.
http::Request controller_request(const ControllerTarget& target, http::Method method, std::string_view path,
                                 const nlohmann::json* body);

// The answer's body as it came, for callers that parse it themselves; an
// empty 2xx body is empty. Errors as clash_get.
Result<std::string> clash_get_body(const ControllerTarget& target, std::string_view path);

Status clash_put(const ControllerTarget& target, std::string_view path, const nlohmann::json& body);

Status clash_delete(const ControllerTarget& target, std::string_view path);

// PATCH /configs with {"mode": mode}; "Rule", "Global", "Direct" or a mode the core reported.
Status patch_clash_mode(const ControllerTarget& target, std::string_view mode);

// A request whose answer is only its status, with errors
// "{context}: {error}" and "{context}: {status} {body}"; a null `body` sends
// none. A 2xx status is success whatever happens to the body; otherwise a
// body that cannot be read counts as empty.
Status clash_send(const ControllerTarget& target, http::Method method, std::string_view path,
                  const nlohmann::json* body, std::string_view context);

// The core may quote what it was sent; its words reach the user, the secret
// must not: every copy of `secret` becomes "[redacted]".
std::string without_secret(std::string text, const std::string& secret);

// Percent-encodes one path segment byte by byte: ASCII letters, digits and
// "-._~" stay, every other byte becomes %XX in upper-case hex.
std::string encode_path_segment(std::string_view text);

}  // namespace quorvel
