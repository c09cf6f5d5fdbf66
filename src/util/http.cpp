/*
 * Sends HTTP requests through libcurl, with a new easy handle for each request of a redirect
 * chain. Client::send and Client::stream both call perform, which follows redirects itself so that
 * headers and cookies can be chosen anew for each URL. For each hop perform_once builds the header
 * list, lets configure set up the handle and runs the transfer, while libcurl calls on_header,
 * on_body and on_progress with a shared Transfer. The head must be complete before on_body can
 * decide by status where the bytes go.
 */
#include "util/http.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <memory>

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include "util/log.h"
#include "util/text.h"

namespace quorvel::http {
namespace {

// Counts redirects, not requests: a chain may hold eleven requests, and an eleventh redirect
// answer is an error.
constexpr int kMaxRedirects = 10;

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("util::http");
  return instance;
}

// libcurl wants exactly one global initialisation before any handle exists.
Status global_init() {
  // The static runs the initialisation once, even with several threads arriving together, and
  // keeps its code, so later callers see the same failure.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return make_error(std::string("curl_global_init: ") + curl_easy_strerror(code));
  return {};
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

using text::trim;

using text::equals_ignoring_case;

const char* method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

// Scheme, host and port only: paths and queries may carry tokens, and so may user info.
std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "(invalid URL)";
  const auto authority_start = scheme_end + 3;
  auto authority = url.substr(authority_start, url.find_first_of("/?#", authority_start) - authority_start);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return std::string(url.substr(0, authority_start)) + std::string(authority);
}

std::string describe(const Request& request) {
  std::string text = std::string(method_name(request.method)) + " " + origin_of(request.url);
  for (const auto& header : request.headers) {
    text += " [" + header.name + ": " + (header.sensitive ? "(sensitive)" : header.value) + "]";
  }
  return text;
}

// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const ChunkHandler* on_chunk = nullptr;
  const KeepGoing* keep_going = nullptr;
  // Status and headers of the block being read; on_header moves them into the response once the
  // block proves final, so interim 1xx headers never get there.
  int block_status = 0;
  std::vector<std::pair<std::string, std::string>> block_headers;
  bool head_complete = false;
  // Set by our own callbacks before they abort, which is how perform_once tells a wanted stop from
  // a transport failure.
  bool stopped = false;
  Response response;
  std::optional<std::string> redirect;  // where a redirect answer points
};

// Reads three characters after the first space: for HTTP/1.1 404 Not Found the number grows 4, 40,
// 404. No space or a non-digit gives 0, which on_header does not take for a final status.
int status_of(std::string_view status_line) {
  const auto space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  for (char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// libcurl calls this once for each complete header line, including status lines and the blank line
// that ends a block. Returning anything but the full length would make it abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (transfer.head_complete) return length;  // trailers
  if (line.starts_with("HTTP/")) {
    transfer.block_status = status_of(line);
    transfer.block_headers.clear();
  } else if (trim(line).empty()) {
    // A 100 or 103 block ends without completing the head; the next status line then clears it and
    // starts over.
    if (transfer.block_status >= 200) {
      transfer.head_complete = true;
      transfer.response.status = transfer.block_status;
      transfer.response.headers = std::move(transfer.block_headers);
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.block_headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                        std::string(trim(line.substr(colon + 1))));
  }
  return length;
}

// A body of announced length is read into one allocation, with spare room for
// parsers that read past the end (simdjson's padding), so a large answer is
// neither regrown nor copied on its way to the parser. A length beyond the
// bound is not trusted with an allocation.
void reserve_announced_body(Transfer& transfer) {
  constexpr std::uint64_t kLargestReserved = 64ULL << 20;
  constexpr std::size_t kSpare = 64;
  for (const auto& [name, value] : transfer.response.headers) {
    if (!equals_ignoring_case(name, "Content-Length")) continue;
    std::uint64_t length = 0;
    const char* end = value.data() + value.size();
    const auto [parsed_end, error] = std::from_chars(value.data(), end, length);
    // The whole value must be one number: 12 followed by other text leaves parsed_end short of
    // end, and nothing is reserved.
    if (error == std::errc() && parsed_end == end && length <= kLargestReserved) {
      transfer.response.body.reserve(static_cast<std::size_t>(length) + kSpare);
    }
    return;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The status is already set here because the body follows the head. Error and redirect bodies
  // skip the handler and are collected, so a streaming caller is handed chunks of a 2xx answer
  // only.
  if (transfer.on_chunk != nullptr && transfer.response.success()) {
    if ((*transfer.on_chunk)(std::string_view(data, length))) return length;
    transfer.stopped = true;
    // Makes libcurl end the transfer with an error code; the flag set above marks it as
    // deliberate.
    return CURL_WRITEFUNC_ERROR;
  }
  if (transfer.response.body.empty()) reserve_announced_body(transfer);
  transfer.response.body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if ((*transfer.keep_going)()) return 0;
  transfer.stopped = true;
  return 1;
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Applies options and keeps the first failure, so setup reads as a plain list.
class Setup {
 public:
  explicit Setup(CURL* handle) : handle_(handle) {}

  // The value goes through a C variadic call, so its type must be exactly what libcurl reads for
  // that option: long, curl_off_t or a pointer. Hence literals such as 1L and the casts in
  // configure.
  template <class T>
  void set(CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(handle_, option, value);
    if (failure_ == CURLE_OK) failure_ = code;
  }

  CURLcode failure() const { return failure_; }

 private:
  CURL* handle_;
  CURLcode failure_ = CURLE_OK;
};

// The list belongs to the caller and must outlive the transfer, since libcurl keeps only the
// pointer it gets.
Result<HeaderList> header_list(const Request& request) {
  HeaderList list(nullptr, &curl_slist_free_all);
  const auto append = [&list](const std::string& line) {
    // libcurl copies the line, so a temporary string is enough. On failure it returns null and
    // leaves the old list, which is still owned and freed here.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    list.release();  // `grown` is the same head, or the first one
    list.reset(grown);
    return true;
  };
  for (const auto& header : request.headers) {
    // A line break would smuggle in another header; the value stays out of the text.
    if (has_line_break(header.name) || has_line_break(header.value)) {
      return make_error("invalid header " + header.name);
    }
    if (!append(header.name + ": " + header.value)) return make_error("out of memory");
  }
  if (request.json_body) {
    // "Expect:" stops libcurl from waiting for a 100 Continue before larger bodies.
    if (!append("Content-Type: application/json") || !append("Expect:")) return make_error("out of memory");
  }
  return list;
}

// libcurl copies the URL and user agent strings, but keeps plain pointers to the header list,
// request body, error buffer and transfer; those four must stay alive and in place until the
// transfer is over.
CURLcode configure(CURL* handle, const ClientOptions& options, std::chrono::milliseconds timeout,
                   const Request& request, curl_slist* headers, Transfer& transfer, char* error_text) {
  Setup setup(handle);
  setup.set(CURLOPT_URL, request.url.c_str());
  // URLs come from outside (subscription links, redirects); nothing but the web is fetched.
  setup.set(CURLOPT_PROTOCOLS_STR, "http,https");
  // An empty proxy string, unlike an unset option, keeps libcurl from looking at the proxy
  // environment variables.
  setup.set(CURLOPT_PROXY, "");
  setup.set(CURLOPT_NOPROXY, "*");
  // Without this libcurl may use signals for time-outs, which does not work with several threads.
  setup.set(CURLOPT_NOSIGNAL, 1L);
  setup.set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (options.connect_timeout) setup.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
  if (options.user_agent) setup.set(CURLOPT_USERAGENT, options.user_agent->c_str());
  setup.set(CURLOPT_HTTPHEADER, headers);
  if (request.json_body) {
    setup.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body->size()));
    setup.set(CURLOPT_POSTFIELDS, request.json_body->data());
  }
  // POSTFIELDS turns a request into a POST, so a GET with a body needs its method named, as do
  // PUT, PATCH and DELETE.
  if (request.method != Method::Post && (request.method != Method::Get || request.json_body)) {
    setup.set(CURLOPT_CUSTOMREQUEST, method_name(request.method));
  }
  setup.set(CURLOPT_ERRORBUFFER, error_text);
  setup.set(CURLOPT_HEADERFUNCTION, &on_header);
  setup.set(CURLOPT_HEADERDATA, &transfer);
  setup.set(CURLOPT_WRITEFUNCTION, &on_body);
  setup.set(CURLOPT_WRITEDATA, &transfer);
  // The pointer is null for send, and the function may be empty for stream; either way the
  // progress callback stays off.
  if (transfer.keep_going != nullptr && *transfer.keep_going) {
    setup.set(CURLOPT_NOPROGRESS, 0L);
    setup.set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    setup.set(CURLOPT_XFERINFODATA, &transfer);
  }
  return setup.failure();
}

// libcurl's detailed message when it left one, its generic text otherwise.
std::string failure_text(CURLcode code, const char* error_text) {
  return error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
}

// Runs one request of an exchange, without following a redirect. The error is
// the failure's text when no final response head arrived.
Result<Transfer> perform_once(const ClientOptions& options, std::chrono::milliseconds timeout, const Request& request,
                              const ChunkHandler* on_chunk, const KeepGoing* keep_going) {
  auto headers = header_list(request);
  if (!headers) return headers.error();
  Transfer transfer;
  transfer.on_chunk = on_chunk;
  transfer.keep_going = keep_going;
  char error_text[CURL_ERROR_SIZE] = {};
  // Declared last so it is cleaned up first: it points into everything above.
  EasyHandle handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return make_error("curl_easy_init failed");
  if (const CURLcode failed = configure(handle.get(), options, timeout, request, headers->get(), transfer, error_text);
      failed != CURLE_OK) {
    return make_error(curl_easy_strerror(failed));
  }

  const CURLcode code = curl_easy_perform(handle.get());
  const std::string failure = code == CURLE_OK ? std::string() : failure_text(code, error_text);
  if (logger()->should_log(spdlog::level::debug)) {
    logger()->debug("{}: {}", describe(request),
                    transfer.head_complete ? status_text(transfer.response.status) : failure);
  }
  // libcurl names the target of a 3xx answer with a Location.
  char* target = nullptr;
  if (transfer.head_complete && curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &target) == CURLE_OK &&
      target != nullptr) {
    // The target is an absolute URL owned by the handle, so it is copied before the handle is
    // cleaned up.
    transfer.redirect = target;
  }
  // A redirect answer does not count as final: if its transfer breaks, the exchange fails instead
  // of returning the 3xx.
  const bool final_head = transfer.head_complete && !transfer.redirect;
  // Comes before the check of the code, because a deliberate stop also leaves libcurl with an
  // error code.
  if (transfer.stopped) {
    if (!final_head) return make_error("stopped before a response arrived");
    return transfer;
  }
  if (code != CURLE_OK) {
    if (!final_head) return make_error(failure);
    transfer.response.body_error = failure;
  }
  return transfer;
}

// The headers of one request of the chain: the caller's, the sensitive ones
// only toward the first request's origin, and the cookies for its URL.
std::vector<Header> hop_headers(const Request& first, const std::string& url, CookieStore* cookies) {
  // Compared with the first request rather than the previous hop, so a chain that leaves the
  // origin and comes back gets the sensitive headers again.
  const bool same_origin = origin_of(url) == origin_of(first.url);
  std::vector<Header> headers;
  std::copy_if(first.headers.begin(), first.headers.end(), std::back_inserter(headers),
               [same_origin](const Header& header) { return same_origin || !header.sensitive; });
  if (cookies != nullptr) {
    if (std::string cookie = cookies->cookie_header(url); !cookie.empty()) {
      headers.push_back({"Cookie", std::move(cookie), true});
    }
  }
  return headers;
}

// Points `hop` at the redirect target, with the method the answer asks for.
void redirect(Request& hop, int status, std::string target) {
  // A PUT answered with 303 becomes a GET, while one answered with 302, 307 or 308 stays a PUT
  // with its body.
  if (status == 303 || ((status == 301 || status == 302) && hop.method == Method::Post)) {
    hop.method = Method::Get;
    hop.json_body.reset();
  }
  hop.url = std::move(target);
}

// Runs the request and the redirects it leads to within the client's time-out.
Result<Transfer> perform(const ClientOptions& options, const Request& request, CookieStore* cookies,
                         const ChunkHandler* on_chunk, const KeepGoing* keep_going) {
  using namespace std::chrono;
  // Fixed once for the chain: with a 10 s time-out and 4 s spent on the first hop, the second gets
  // about 6 s.
  const auto deadline = steady_clock::now() + options.timeout;
  Request hop = request;
  for (int redirects = 0;; ++redirects) {
    // Rebuilt from the original request, so a cookie or sensitive header chosen for one URL is not
    // carried to the next.
    hop.headers = hop_headers(request, hop.url, cookies);
    // At least a millisecond: libcurl reads zero as no limit.
    const auto left = std::max(duration_cast<milliseconds>(deadline - steady_clock::now()), milliseconds(1));
    auto transfer = perform_once(options, left, hop, on_chunk, keep_going);
    if (!transfer) return transfer;
    if (cookies != nullptr) {
      // Stored before the redirect is followed, so the next request can already carry a cookie
      // that the redirect answer set.
      for (const auto& [name, value] : transfer->response.headers) {
        if (equals_ignoring_case(name, "Set-Cookie")) cookies->store(hop.url, value);
      }
    }
    if (!transfer->redirect) return transfer;
    if (redirects == kMaxRedirects) return make_error("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    redirect(hop, transfer->response.status, std::move(*transfer->redirect));
  }
}

}  // namespace

std::optional<std::string> url_scheme(const std::string& url) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  // The flag accepts schemes libcurl knows nothing of, so a well-formed URL with another scheme is
  // still split. Text without a scheme is refused, as no default is given.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string text(scheme);
  curl_free(scheme);
  return text;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

std::string status_text(int status) {
  const std::string_view reason = reason_phrase(status);
  return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + std::string(reason);
}

// The constructor is private, so a client is made only after these checks. The user agent is
// checked here because it reaches libcurl as its own option and bypasses header_list.
Result<Client> Client::create(ClientOptions options) {
  if (Status initialised = global_init(); !initialised) return initialised.error();
  if (options.user_agent && has_line_break(*options.user_agent)) return make_error("invalid user agent");
  return Client(std::move(options));
}

Result<Response> Client::send(const Request& request, CookieStore* cookies) const {
  auto transfer = perform(options_, request, cookies, nullptr, nullptr);
  if (!transfer) return transfer.error();
  return std::move(transfer->response);
}

// Both callbacks are passed by address, which holds because perform returns only after the last
// transfer has ended.
Result<StreamResult> Client::stream(const Request& request, const ChunkHandler& on_chunk,
                                    const KeepGoing& keep_going) const {
  auto transfer = perform(options_, request, nullptr, &on_chunk, &keep_going);
  if (!transfer) return transfer.error();
  return StreamResult{std::move(transfer->response), transfer->stopped};
}

}  // namespace quorvel::http
