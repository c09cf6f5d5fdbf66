/*
 * Reads the opening request of an HTTP proxy client and turns it into a ProxyRequest that the
 * session can dial. The head is collected first, then split into lines; CONNECT names its target
 * in the request line, while other methods need an absolute http URI and get their head rewritten
 * for the origin. Bytes that arrived after the head travel along in the request, so they still
 * reach the target. The parsed pieces are views into the head string, which must outlive them.
 */
#include "http_inbound.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <vector>

namespace standin {
namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr std::string_view kBadRequest = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kBadGateway = "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

bool iequals(std::string_view a, std::string_view b) {
  // std::equal reads as many characters from b as a holds, so the size test has to come first.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Returns the head (without the blank line) and leaves what followed it in `rest`.
Result<std::string> read_head(int fd, std::string& rest) {
  std::string data;
  char chunk[4096];
  for (;;) {
    // The whole buffer is searched after each read because the four-byte terminator can be split
    // across two chunks.
    if (const auto end = data.find("\r\n\r\n"); end != std::string::npos) {
      rest = data.substr(end + 4);
      data.resize(end);
      return data;
    }
    // Tested before the next read, so data can grow to 65536 + 4096 = 69632 bytes, and is refused
    // then only if the blank line still hasn't come.
    if (data.size() > kMaxHead) return Error{"request head too large"};
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // An expired receive timeout ends here too, as recv then returns -1 with EAGAIN.
    if (n <= 0) return Error{"connection closed before the request head"};
    data.append(chunk, static_cast<size_t>(n));
  }
}

std::vector<std::string_view> split_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t end; (end = head.find("\r\n", start)) != std::string_view::npos; start = end + 2) {
    lines.push_back(head.substr(start, end - start));
  }
  // The head has no trailing line break, so the last line is added here. It also keeps the result
  // from being empty, which read_http_request needs for front().
  lines.push_back(head.substr(start));
  return lines;
}

struct RequestLine {
  std::string_view method;
  std::string_view target;
  std::string_view version;
};

Result<RequestLine> parse_request_line(std::string_view line) {
  const auto first = line.find(' ');
  const auto last = line.rfind(' ');
  // No space gives npos and a single space makes both searches meet. With spaces at 3 and 13, the
  // target is the 13 - 3 - 1 = 9 characters from index 4.
  if (first == std::string_view::npos || first == last) return Error{"malformed request line"};
  return RequestLine{line.substr(0, first), line.substr(first + 1, last - first - 1), line.substr(last + 1)};
}

Result<ProxyRequest> connect_request(const RequestLine& line, std::string rest) {
  auto target = parse_endpoint(line.target);
  if (!target.ok()) return target.error();
  // The "established" reply is only stored here, as the dial hasn't happened yet; rest holds what
  // the client sent early, such as the start of a TLS handshake.
  return ProxyRequest{target.value(), "HTTPS", std::move(rest), std::string(kEstablished), std::string(kBadGateway)};
}

// The origin gets an origin-form request and "Connection: close", so one tunnel serves one exchange.
Result<ProxyRequest> forward_request(const RequestLine& line, const std::vector<std::string_view>& headers,
                                     std::string rest) {
  constexpr std::string_view scheme = "http://";
  // The <= also refuses a bare scheme with nothing after it.
  if (line.target.size() <= scheme.size() || !iequals(line.target.substr(0, scheme.size()), scheme)) {
    return Error{"not an absolute http URI: " + std::string(line.target)};
  }
  const std::string_view after_scheme = line.target.substr(scheme.size());
  const auto path_start = after_scheme.find_first_of("/?");
  const std::string_view authority = after_scheme.substr(0, path_start);
  auto target = parse_authority(authority, 80);
  if (!target.ok()) return target.error();
  const std::string_view rest_of_target =
      path_start == std::string_view::npos ? std::string_view() : after_scheme.substr(path_start);
  // The origin needs a path that starts with a slash: "host:81?x=1" splits into "host:81" and
  // "?x=1", and the path becomes "/?x=1".
  std::string path = rest_of_target.empty() || rest_of_target.front() == '?' ? "/" : "";
  path.append(rest_of_target);

  std::string head = std::string(line.method) + " " + path + " " + std::string(line.version) + "\r\n";
  bool has_host = false;
  for (const std::string_view header : headers) {
    const std::string_view name = header.substr(0, header.find(':'));
    // These headers concern the hop between client and proxy. The client's Connection must go, as
    // the function appends its own below.
    if (iequals(name, "Proxy-Connection") || iequals(name, "Proxy-Authorization") || iequals(name, "Connection") ||
        iequals(name, "Keep-Alive")) {
      continue;
    }
    has_host = has_host || iequals(name, "Host");
    head += std::string(header) + "\r\n";
  }
  if (!has_host) head += "Host: " + std::string(authority) + "\r\n";
  head += "Connection: close\r\n\r\n";
  // The success reply is empty because the origin's own response is what the client waits for.
  return ProxyRequest{target.value(), "HTTP", head + rest, "", std::string(kBadGateway)};
}

}  // namespace

Result<ProxyRequest> read_http_request(int client_fd) {
  std::string rest;
  const auto head = read_head(client_fd, rest);
  if (!head.ok()) return head.error();

  auto lines = split_lines(head.value());
  const auto line = parse_request_line(lines.front());
  lines.erase(lines.begin());
  auto request = !line.ok()                         ? Result<ProxyRequest>(line.error())
                 : line.value().method == "CONNECT" ? connect_request(line.value(), std::move(rest))
                                                    : forward_request(line.value(), lines, std::move(rest));
  if (!request.ok()) send_all(client_fd, kBadRequest);
  return request;
}

}  // namespace standin
