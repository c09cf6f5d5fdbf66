/*
 * Fills in HTTP responses and parses request bodies for the handlers; messages pass through
 * reply_json, so they get the same escaping and content type.
 */
#include <chrono>
#include <thread>

#include "api.h"

namespace standin {

void reply_json(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  // Invalid UTF-8 is replaced, because dump() would otherwise throw on it.
  response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       "application/json; charset=utf-8");
}

void reply_message(httplib::Response& response, int status, std::string_view message) {
  reply_json(response, status, {{"message", message}});
}

void reply_no_content(httplib::Response& response) {
  response.status = 204;
}

std::optional<nlohmann::json> parse_body(const httplib::Request& request) {
  // With exceptions off, a syntax error yields a discarded value.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  return body;
}

// Polls, so it returns up to about a second after the flag clears.
void block_while_hung(const std::atomic<bool>& hung) {
  while (hung) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace standin
