#pragma once

#include <chrono>
#include <functional>
#include <optional>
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
// Asked about once a second while a stream runs, data or not; false ends it.
using KeepGoing = std::function<bool()>;

// Cookies for every request of an exchange, the redirected ones included.
class CookieStore {
 public:
  virtual ~CookieStore() = default;

  // The Cookie header value for a request to `url`, empty when none applies.
  virtual std::string cookie_header(const std::string& url) = 0;
  // One Set-Cookie value of the answer from `url`.
  virtual void store(const std::string& url, std::string_view set_cookie) = 0;
};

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
//
// Up to 10 redirects are followed, to the web only. A 303, and a 301 or 302
// after a POST, turn the request into a GET without body; the others repeat
// it. Sensitive headers go only to the first request's origin.
class Client {
 public:
  static Result<Client> create(ClientOptions options);

  // One exchange. The error is the transport failure's text when no final
  // response head arrived; later failures land in `body_error`. With a
  // cookie store, each request of the chain carries the cookies for its own
  // URL, and the cookies of each answer are stored under that answer's URL.
  Result<Response> send(const Request& request, CookieStore* cookies = nullptr) const;

  // Like send, but a 2xx body is handed to `on_chunk` as it arrives until the
  // body ends, the handler returns false, or `keep_going` does (asked even
  // while the peer is silent, so a stalled stream can be given up).
  Result<StreamResult> stream(const Request& request, const ChunkHandler& on_chunk,
                              const KeepGoing& keep_going = {}) const;

 private:
  explicit Client(ClientOptions options) : options_(std::move(options)) {}

  ClientOptions options_;
};

}  // namespace quorvel::http
