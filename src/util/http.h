#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace quorvel::http {

enum class Method { Get, Post, Put, Patch, Delete };

struct Header {
  std::string name;
  std::string value;
  bool sensitive = false;  // credentials and cookies: never written to a log
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> json_body;  // sent with the JSON content type
};

struct Response {
  int status = 0;
  // Of the final response (after redirects), in arrival order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The transfer broke after the response head arrived; `body` holds what came before.
  std::optional<std::string> body_error;

  bool success() const { return status >= 200 && status <= 299; }
};

// A streamed exchange: 2xx bodies go to the chunk handler, others are collected in `response.body`.
struct StreamResult {
  Response response;
  bool stopped = false;  // ended by the handler or the stop token rather than by the peer
};

// Returns false to end the stream.
using ChunkHandler = std::function<bool(std::string_view chunk)>;

struct ClientOptions {
  std::chrono::milliseconds timeout;  // the whole exchange: connecting, sending and reading the body
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::string> user_agent;  // no User-Agent header without one
};

// The standard reason phrase of a status code, empty when it has none.
std::string_view reason_phrase(int status);

// "404 Not Found"; only the number for a code without a standard phrase.
std::string status_text(int status);

// The scheme of an absolute URL, lower-cased; nullopt when `url` is not one.
std::optional<std::string> url_scheme(const std::string& url);

// Client settings shared by requests. Every request is its own transfer, so
// one client serves any number of threads at once. Requests never use a
// proxy, whatever the environment or the system says: the system proxy may
// point at our own core.
class Client {
 public:
  static Result<Client> create(ClientOptions options);

  // One exchange. The error is the transport failure's text when no
  // response head arrived; later failures land in `body_error`.
  Result<Response> send(const Request& request) const;

  // Like send, but a 2xx body is handed to `on_chunk` as it arrives until the
  // body ends, the handler returns false, or `stop` is requested (noticed
  // within about a second even while the peer is silent).
  Result<StreamResult> stream(const Request& request, const ChunkHandler& on_chunk, std::stop_token stop = {}) const;

 private:
  explicit Client(ClientOptions options) : options_(std::move(options)) {}

  ClientOptions options_;
};

}  // namespace quorvel::http
