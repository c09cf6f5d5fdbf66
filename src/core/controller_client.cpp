/*
 * Sends requests to the core's controller and turns the answers into JSON, text or a Status. Every
 * request is built by controller_request(), which adds the bearer secret, and goes out through a
 * client created for that call. Reads share clash_get_body(), while changes go through
 * clash_send(). When the controller answers with a failure status, the message quotes its body
 * with the secret removed.
 */
#include "core/controller_client.h"


namespace quorvel {
namespace {

using nlohmann::json;

constexpr std::string_view kRedacted = "[redacted]";

std::string status_error(std::string_view context, const http::Response& response, const std::string& body,
                         const std::string& secret) {
  return std::string(context) + ": " + http::status_text(response.status) + " " + without_secret(body, secret);
}


}  // namespace

http::Request controller_request(const ControllerTarget& target, http::Method method, std::string_view path,
                                 const json* body) {
  http::Request request{.method = method,
                        .url = target.base + std::string(path),
                        .headers = {{"Authorization", "Bearer " + target.secret, true}},
                        .json_body = std::nullopt};
  // Invalid UTF-8 in a string is replaced; the default handler would throw instead.
  if (body != nullptr) request.json_body = body->dump(-1, ' ', false, json::error_handler_t::replace);
  return request;
}

std::string without_secret(std::string text, const std::string& secret) {
  // An empty search text is found at every position, so the loop below would never end.
  if (secret.empty()) return text;
  // The search resumes behind the inserted marker, so a secret that itself occurs in "[redacted]"
  // is not replaced over and over.
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size())) {
    text.replace(at, secret.size(), kRedacted);
  }
  return text;
}

Result<std::string> clash_get_body(const ControllerTarget& target, std::string_view path) {
  auto client = clash_client();
  if (!client) return client.error();
  const std::string context = "GET " + std::string(path);
  auto response = client->send(controller_request(target, http::Method::Get, path, nullptr));
  if (!response) return make_error(context + ": " + response.error().text);
  // Tested before the status, so an answer cut short is reported as a read error even if its
  // status is a failure too.
  if (response->body_error) return make_error("read body: " + *response->body_error);
  if (!response->success()) return make_error(status_error(context, *response, response->body, target.secret));
  return std::move(response->body);
}

namespace {

Error parse_failure(std::string_view path, const json::parse_error& failure) {
  return make_error("GET " + std::string(path) + " parse: " + failure.what());
}

}  // namespace

Result<http::Client> clash_client() {
  auto client = http::Client::create({.timeout = kControllerTimeout, .connect_timeout = {}, .user_agent = {}});
  if (!client) return make_error("http client: " + client.error().text);
  return client;
}

Result<json> clash_get(const ControllerTarget& target, std::string_view path) {
  auto body = clash_get_body(target, path);
  if (!body) return body.error();
  // An answer without a body becomes JSON null, because parsing empty text would be an error.
  if (body->empty()) return json(nullptr);
  try {
    return json::parse(*body);
  } catch (const json::parse_error& failure) {
    return parse_failure(path, failure);
  }
}

Result<std::string> clash_get_text(const ControllerTarget& target, std::string_view path) {
  auto body = clash_get_body(target, path);
  if (!body) return body.error();
  // The same rule as in clash_get(), as text: the caller always receives valid JSON.
  if (body->empty()) return std::string("null");
  try {
    // Checks the syntax and keeps nothing: large answers are passed on, not rebuilt.
    [[maybe_unused]] const json nothing = json::parse(*body, [](int, json::parse_event_t, json&) { return false; });
  } catch (const json::parse_error& failure) {
    return parse_failure(path, failure);
  }
  return body;
}

// The answer's body is ignored on success and only quoted on failure. `context` opens the message,
// and a null `body` sends the request without one.
Status clash_send(const ControllerTarget& target, http::Method method, std::string_view path, const json* body,
                  std::string_view context) {
  auto client = clash_client();
  if (!client) return client.error();
  auto response = client->send(controller_request(target, method, path, body));
  if (!response) return make_error(std::string(context) + ": " + response.error().text);
  if (response->success()) return {};
  // A body that could not be read in full is left out, but the status is still reported.
  const std::string readable_body = response->body_error ? std::string() : response->body;
  return make_error(status_error(context, *response, readable_body, target.secret));
}

Status clash_put(const ControllerTarget& target, std::string_view path, const json& body) {
  return clash_send(target, http::Method::Put, path, &body, "PUT " + std::string(path));
}

Status clash_delete(const ControllerTarget& target, std::string_view path) {
  return clash_send(target, http::Method::Delete, path, nullptr, "DELETE " + std::string(path));
}

Status patch_clash_mode(const ControllerTarget& target, std::string_view mode) {
  const json body = {{"mode", mode}};
  return clash_send(target, http::Method::Patch, "/configs", &body, "PATCH /configs mode");
}

// Percent-encodes everything except the unreserved URL characters, byte by byte, so that a name
// containing "/" stays a single path segment. "a b/é" in UTF-8 becomes "a%20b%2F%C3%A9".
std::string encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would give a negative index into
    // kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace quorvel
