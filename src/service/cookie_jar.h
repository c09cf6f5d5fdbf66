#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/http.h"
#include "util/locked.h"
#include "util/result.h"

namespace quorvel {

// A UTC instant with the nanoseconds a cookie file may carry, over the whole
// range of years a cookie date can name.
struct UtcTime {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;

  static UtcTime now();
  auto operator<=>(const UtcTime&) const = default;
};

// "2025-03-01T08:00:00Z", with the fraction's trailing zeros dropped.
std::string format_rfc3339(UtcTime time);
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// A cookie-date of an Expires attribute (RFC 6265 section 5.1.1).
std::optional<UtcTime> parse_cookie_date(std::string_view text);

// The parts of a request URL that cookie matching needs.
struct CookieUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case, without port, user information or brackets
  std::string path;    // without query or fragment; "/" when empty
};

std::optional<CookieUrl> parse_cookie_url(std::string_view url);

struct CookieDomain {
  enum class Kind { HostOnly, Suffix, NotPresent, Empty };
  Kind kind = Kind::NotPresent;
  std::string name;  // for HostOnly and Suffix
};

struct Cookie {
  std::string raw;  // the Set-Cookie value it came from
  std::string name;
  std::string value;
  CookieDomain domain;
  std::string path;
  bool default_path = false;      // derived from the request, not given by the server
  std::optional<UtcTime> expires; // none: ends with the session
  bool secure = false;
  bool http_only = false;

  bool expired(UtcTime now) const { return expires && *expires <= now; }
};

// Cookie matching by RFC 6265 (domain, path, secure, expiry). The file is a
// pretty-printed JSON array of {"raw_cookie", "path", "domain", "expires"}
// that earlier versions of the program read and write too.
class CookieJar {
 public:
  // One Set-Cookie value of a response to `url`; ignored where the RFC says so.
  void store(std::string_view set_cookie, const CookieUrl& url, UtcTime now);

  // The Cookie header value for a request to `url`, empty when nothing matches.
  std::string header_for(const CookieUrl& url, UtcTime now) const;

  std::vector<Cookie> unexpired(UtcTime now) const;

  std::string to_file_text(UtcTime now) const;
  static Result<CookieJar> from_file_text(std::string_view text, UtcTime now);

  // The cookies of the file at `path`, none when it is missing or unreadable:
  // a lost file only costs a new sign-in. The file is made private to the
  // user first, as earlier versions left it readable to others.
  static CookieJar load(const std::filesystem::path& path, UtcTime now);

  // Written whole and private to the user: the cookies are the session.
  Status save(const std::filesystem::path& path, UtcTime now) const;

 private:
  std::vector<Cookie> cookies_;  // in the order they were first stored
};

// A jar under its lock, as the cookie store of HTTP exchanges.
class LockedCookieStore final : public http::CookieStore {
 public:
  explicit LockedCookieStore(Locked<CookieJar>& jar) : jar_(jar) {}

  std::string cookie_header(const std::string& url) override;
  void store(const std::string& url, std::string_view set_cookie) override;

 private:
  Locked<CookieJar>& jar_;
};

}  // namespace quorvel
