/*
 * Keeps cookies in the manner of RFC 6265: a Set-Cookie value is parsed, bound to the host and
 * path that sent it, and matched against later requests to form their Cookie header. The file
 * stores the raw header text beside the domain, path and expiry worked out on receipt, and loading
 * combines the two. Expired cookies are dropped on storing, saving and loading and skipped on
 * sending, measured against the time the caller passes. CookieJar does no locking of its own;
 * LockedCookieStore wraps it and supplies the current time.
 */
#include "service/cookie_jar.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

#include "util/files.h"
#include "util/text.h"

namespace quorvel {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using Json = nlohmann::ordered_json;

// Cookie dates run to the end of year 9999; later ones are capped there.
constexpr std::int64_t kLatestSecond = 253402300799;  // 9999-12-31T23:59:59Z

using text::equals_ignoring_case;

// Independent of the locale and defined for negative char values, unlike std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Dates that do not exist, such as 30 February, give nullopt, but the clock fields are not
// checked, so callers test their ranges. 1970-01-02 00:00:01 gives 1 * 86400 + 1 = 86401.
std::optional<std::int64_t> seconds_of(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  if (!date.ok()) return std::nullopt;
  return std::int64_t{sys_days(date).time_since_epoch().count()} * 86400 + hour * 3600 + minute * 60 + second;
}

// Reads exactly `count` digits at `at`.
std::optional<int> fixed_digits(std::string_view text, std::size_t at, std::size_t count) {
  // Callers may ask for positions past the end and get nullopt, which lets them read fields before
  // checking the length.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// A token of a cookie-date: `min` to `max` digits, then the end or a non-digit.
std::optional<int> leading_number(std::string_view token, std::size_t min, std::size_t max) {
  std::size_t count = 0;
  while (count < token.size() && is_digit(token[count])) ++count;
  // The whole run of digits is counted, so with a maximum of 2 "2024" is refused, not cut to 20,
  // while "12th" gives 12.
  if (count < min || count > max) return std::nullopt;
  return fixed_digits(token, 0, count);
}

// The colon (0x3A) lies outside these ranges, which keeps "08:49:37" one token. The unsigned cast
// keeps bytes from 0x80 up out of them where char is signed.
bool is_date_delimiter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
         (u >= 0x7B && u <= 0x7E);
}

struct ClockTime {
  int hour, minute, second;
};

// hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, then the end or a non-digit.
std::optional<ClockTime> time_token(std::string_view token) {
  // "8:49:37" gives 8, 49 and 37. Only the form is tested: "99:99:99" passes here and is refused
  // by the range checks in parse_cookie_date.
  std::array<int, 3> fields{};
  std::size_t at = 0;
  for (std::size_t field = 0; field < 3; ++field) {
    std::size_t count = 0;
    while (at + count < token.size() && is_digit(token[at + count])) ++count;
    if (count < 1 || count > 2) return std::nullopt;
    fields[field] = *fixed_digits(token, at, count);
    at += count;
    if (field < 2) {
      if (at >= token.size() || token[at] != ':') return std::nullopt;
      ++at;
    }
  }
  if (at < token.size() && is_digit(token[at])) return std::nullopt;
  return ClockTime{fields[0], fields[1], fields[2]};
}

std::optional<unsigned> month_token(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  // Only the first three letters count, so "Nov" and "November" both give 11. The length test
  // keeps shorter tokens out.
  if (token.size() < 3) return std::nullopt;
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (equals_ignoring_case(token.substr(0, 3), kMonths[i])) return i + 1;
  }
  return std::nullopt;
}

bool is_ip_address(std::string_view host) {
  // Hosts from parse_cookie_url have lost their port and brackets, so a remaining colon means an
  // IPv6 address.
  if (host.find(':') != std::string_view::npos) return true;
  unsigned char buffer[4];
  return ::inet_pton(AF_INET, std::string(host).c_str(), buffer) == 1;
}

bool domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.' &&
         !is_ip_address(host);
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // The request path is longer than the cookie path here, so the index is in range. Cookie path
  // "/a" covers "/a/b" but not "/ab".
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// Everything before the last slash: "/a/b" gives "/a", while "/a" gives "/".
std::string default_path(std::string_view request_path) {
  if (request_path.empty() || request_path[0] != '/') return "/";
  const auto last = request_path.rfind('/');
  if (last == 0) return "/";
  return std::string(request_path.substr(0, last));
}

bool domain_applies(const CookieDomain& domain, std::string_view host) {
  switch (domain.kind) {
    case CookieDomain::Kind::HostOnly: return host == domain.name;
    case CookieDomain::Kind::Suffix: return domain_matches(host, domain.name);
    default: return false;  // bound to no host
  }
}

UtcTime after_seconds(UtcTime now, std::int64_t delta) {
  // Compared by subtraction because now plus a huge Max-Age could overflow 64 bits.
  if (delta > kLatestSecond - now.seconds) return UtcTime{kLatestSecond, 0};
  return UtcTime{now.seconds + delta, now.nanos};
}

// The attributes of one Set-Cookie value, before the request decides the rest.
struct SetCookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain;
  // Empty when the header gave no usable path; the cookie then takes one from the request URL.
  std::optional<std::string> path;
  // In seconds from receipt; zero stands for a cookie that is to go at once.
  std::optional<std::int64_t> max_age;
  std::optional<UtcTime> expires;
  bool secure = false;
  bool http_only = false;
};

// A negative number becomes 0, and one too large for 64 bits becomes kLatestSecond, which
// after_seconds caps further. Other text, such as "+5" or "5s", gives nullopt, and the caller
// ignores the attribute.
std::optional<std::int64_t> max_age_of(std::string_view text) {
  if (text.empty() || !(is_digit(text[0]) || text[0] == '-')) return std::nullopt;
  const std::string_view digits = text[0] == '-' ? text.substr(1) : text;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
  if (text[0] == '-') return 0;
  std::int64_t value = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) return kLatestSecond;
  return value;
}

// RFC 6265 section 5.2.
std::optional<SetCookie> parse_set_cookie(std::string_view header) {
  const auto first_semicolon = header.find(';');
  const std::string_view pair = header.substr(0, first_semicolon);
  // Split at the first equals sign, so "a=b=c" has the name "a" and the value "b=c". An empty
  // value is accepted, an empty name is not.
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  SetCookie cookie;
  cookie.name = text::trim(pair.substr(0, equals));
  cookie.value = text::trim(pair.substr(equals + 1));
  if (cookie.name.empty()) return std::nullopt;

  std::string_view rest = first_semicolon == std::string_view::npos ? std::string_view() : header.substr(first_semicolon + 1);
  // Among repeated attributes the last usable one wins, and unknown ones are skipped.
  while (!rest.empty()) {
    const auto end = rest.find(';');
    const std::string_view attribute = rest.substr(0, end);
    // Advanced before the attribute is examined, so the continue for an empty domain still makes
    // progress.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto attr_equals = attribute.find('=');
    const std::string_view name = text::trim(attribute.substr(0, attr_equals));
    const std::string_view value =
        attr_equals == std::string_view::npos ? std::string_view() : text::trim(attribute.substr(attr_equals + 1));
    if (equals_ignoring_case(name, "expires")) {
      // A date that cannot be read leaves an earlier one in force.
      if (auto date = parse_cookie_date(value)) cookie.expires = date;
    } else if (equals_ignoring_case(name, "max-age")) {
      if (auto age = max_age_of(value)) cookie.max_age = age;
    } else if (equals_ignoring_case(name, "domain")) {
      if (value.empty()) continue;  // the RFC's advice: ignore it
      cookie.domain = text::to_lower_ascii(value.starts_with('.') ? value.substr(1) : value);
    } else if (equals_ignoring_case(name, "path")) {
      // Unlike the attributes above, an unusable path clears an earlier one, which brings back the
      // default path.
      cookie.path = (value.empty() || value[0] != '/') ? std::nullopt : std::optional<std::string>(value);
    } else if (equals_ignoring_case(name, "secure")) {
      cookie.secure = true;
    } else if (equals_ignoring_case(name, "httponly")) {
      cookie.http_only = true;
    }
  }
  return cookie;
}

// Writes either an object with one key, such as {"HostOnly": "example.com"}, or a plain string.
// domain_from_json must accept the same spellings, or saved files no longer load.
Json domain_json(const CookieDomain& domain) {
  switch (domain.kind) {
    case CookieDomain::Kind::HostOnly: return {{"HostOnly", domain.name}};
    case CookieDomain::Kind::Suffix: return {{"Suffix", domain.name}};
    case CookieDomain::Kind::Empty: return "Empty";
    case CookieDomain::Kind::NotPresent: break;
  }
  return "NotPresent";
}

std::optional<CookieDomain> domain_from_json(const Json& value) {
  if (value == "NotPresent") return CookieDomain{CookieDomain::Kind::NotPresent, {}};
  if (value == "Empty") return CookieDomain{CookieDomain::Kind::Empty, {}};
  // The size is tested before begin() is used, since an empty object has no first element.
  if (!value.is_object() || value.size() != 1 || !value.begin().value().is_string()) return std::nullopt;
  const std::string name = value.begin().value().get<std::string>();
  if (value.begin().key() == "HostOnly") return CookieDomain{CookieDomain::Kind::HostOnly, name};
  if (value.begin().key() == "Suffix") return CookieDomain{CookieDomain::Kind::Suffix, name};
  return std::nullopt;
}

// A cookie without an expiry is written as "SessionEnd" and so outlives the process too.
Json expires_json(const std::optional<UtcTime>& expires) {
  if (!expires) return "SessionEnd";
  return {{"AtUtc", format_rfc3339(*expires)}};
}

// Some(None) for a session cookie, None for a value that is neither form.
std::optional<std::optional<UtcTime>> expires_from_json(const Json& value) {
  if (value == "SessionEnd") return std::optional<UtcTime>();
  if (!value.is_object() || value.size() != 1 || value.begin().key() != "AtUtc" || !value.begin().value().is_string()) {
    return std::nullopt;
  }
  auto time = parse_rfc3339(value.begin().value().get<std::string>());
  if (!time) return std::nullopt;
  return std::optional<UtcTime>(*time);
}

std::optional<Cookie> cookie_from_json(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto raw = entry.find("raw_cookie");
  const auto path = entry.find("path");
  const auto domain_value = entry.find("domain");
  const auto expires_value = entry.find("expires");
  // Types are checked before the reads below because get throws on a mismatch. The path entry is a
  // pair: the path and whether it was the default.
  if (raw == entry.end() || !raw->is_string() || path == entry.end() || !path->is_array() || path->size() != 2 ||
      !(*path)[0].is_string() || !(*path)[1].is_boolean() || domain_value == entry.end() ||
      expires_value == entry.end()) {
    return std::nullopt;
  }
  // The raw text supplies the name, value and flags. Domain, path and expiry come from their own
  // fields, because the raw text does not hold the request host or the moment from which Max-Age
  // counts.
  auto parsed = parse_set_cookie(raw->get<std::string>());
  auto domain = domain_from_json(*domain_value);
  auto expires = expires_from_json(*expires_value);
  if (!parsed || !domain || !expires) return std::nullopt;
  return Cookie{raw->get<std::string>(), std::move(parsed->name), std::move(parsed->value), std::move(*domain),
                (*path)[0].get<std::string>(), (*path)[1].get<bool>(), *expires, parsed->secure, parsed->http_only};
}

}  // namespace

UtcTime UtcTime::now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Rounding down keeps the nanosecond part from going negative for times before 1970.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  return UtcTime{seconds.count(),
                 static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count())};
}

std::string format_rfc3339(UtcTime time) {
  // Integer division rounds toward zero, so negative times are shifted first to round down. For -1
  // the day is (-1 - 86399) / 86400 = -1 and the second of the day 86399, which is
  // 1969-12-31T23:59:59.
  const std::int64_t day_count = (time.seconds >= 0 ? time.seconds : time.seconds - 86399) / 86400;
  const std::int64_t second_of_day = time.seconds - day_count * 86400;
  const std::chrono::year_month_day date{sys_days(days(day_count))};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                static_cast<int>(second_of_day % 60));
  std::string out = buffer;
  if (time.nanos != 0) {
    std::snprintf(buffer, sizeof buffer, ".%09u", time.nanos);
    std::string fraction = buffer;
    // Trailing zeros go: 500000000 ns is printed as ".500000000" and shortened to ".5". The test
    // for zero above guarantees that a digit remains.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += fraction;
  }
  return out + "Z";
}

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  const auto year = fixed_digits(text, 0, 4);
  const auto month = fixed_digits(text, 5, 2);
  const auto day = fixed_digits(text, 8, 2);
  const auto hour = fixed_digits(text, 11, 2);
  const auto minute = fixed_digits(text, 14, 2);
  const auto second = fixed_digits(text, 17, 2);
  // The digit fields are tested first: a valid second proves at least 19 characters, so the
  // separators can be indexed. A leap second of 60 is refused.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      text::to_lower_ascii(text[10]) != 't' || text[13] != ':' || text[16] != ':' || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::uint32_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    std::size_t digits = 0;
    for (++at; at < text.size() && is_digit(text[at]); ++at, ++digits) {
      // Digits after the ninth are consumed but not used, which cuts the fraction to whole
      // nanoseconds.
      if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[at] - '0');
    }
    if (digits == 0) return std::nullopt;
    // Scales short fractions up: ".5" has one digit, so 5 is multiplied by ten eight times to give
    // 500000000.
    for (; digits < 9; ++digits) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (at < text.size() && text::to_lower_ascii(text[at]) == 'z') {
    ++at;
  } else {
    const auto offset_hours = fixed_digits(text, at + 1, 2);
    const auto offset_minutes = fixed_digits(text, at + 4, 2);
    // The minutes are tested before the colon at at + 3 is read, because their presence proves
    // that this position exists.
    if (at >= text.size() || (text[at] != '+' && text[at] != '-') || !offset_hours || !offset_minutes ||
        text[at + 3] != ':' || *offset_hours > 23 || *offset_minutes > 59) {
      return std::nullopt;
    }
    offset = (text[at] == '-' ? -1 : 1) * (*offset_hours * 3600 + *offset_minutes * 60);
    at += 6;
  }
  // Text left after the zone makes the whole value invalid.
  if (at != text.size()) return std::nullopt;
  const auto seconds = seconds_of(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day), *hour, *minute, *second);
  if (!seconds) return std::nullopt;
  // The offset is subtracted to reach UTC: 02:00 at +02:00 is 00:00Z.
  return UtcTime{*seconds - offset, nanos};
}

// Takes tokens in nearly any order, as cookie dates vary. In "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sun" and "GMT" fill no field, "06" becomes the day, "Nov" month 11 and "1994" the year.
std::optional<UtcTime> parse_cookie_date(std::string_view text) {
  std::optional<ClockTime> time;
  std::optional<int> day_of_month;
  std::optional<unsigned> month;
  std::optional<int> year;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_date_delimiter(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !is_date_delimiter(text[end])) ++end;
    const std::string_view token = text.substr(at, end - at);
    at = end;
    if (token.empty()) continue;
    // Each field keeps its first match, and continue stops one token from filling two fields. The
    // order matters: a two-digit number is the day first, and only a later one can be the year.
    if (!time && (time = time_token(token))) continue;
    if (!day_of_month && (day_of_month = leading_number(token, 1, 2))) continue;
    if (!month && (month = month_token(token))) continue;
    if (!year) year = leading_number(token, 2, 4);
  }
  if (!time || !day_of_month || !month || !year) return std::nullopt;
  // Two-digit years: 94 becomes 1994 and 69 becomes 2069. A year raised by the first line is
  // outside the range of the second.
  if (*year >= 70 && *year <= 99) *year += 1900;
  if (*year >= 0 && *year <= 69) *year += 2000;
  if (*day_of_month < 1 || *day_of_month > 31 || *year < 1601 || time->hour > 23 || time->minute > 59 ||
      time->second > 59) {
    return std::nullopt;
  }
  const auto seconds = seconds_of(*year, *month, static_cast<unsigned>(*day_of_month), time->hour, time->minute, time->second);
  // Catches days that the month lacks, such as 31 April, which pass the range check above.
  if (!seconds) return std::nullopt;
  return UtcTime{*seconds, 0};
}

std::optional<CookieUrl> parse_cookie_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  CookieUrl parsed;
  parsed.scheme = text::to_lower_ascii(url.substr(0, scheme_end));
  std::string_view rest = url.substr(scheme_end + 3);
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  // User information ends at the last at sign and is not part of the host.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // An IPv6 address holds colons itself, so it is cut at the bracket, not at the first colon:
  // "[::1]:80" gives "::1".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    authority = authority.substr(1, close - 1);
  } else {
    authority = authority.substr(0, authority.find(':'));
  }
  if (authority.empty()) return std::nullopt;
  parsed.host = text::to_lower_ascii(authority);
  std::string_view path = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  path = path.substr(0, path.find_first_of("?#"));
  // A URL without a path, even one with a query, asks for "/".
  parsed.path = path.empty() ? "/" : std::string(path);
  return parsed;
}

void CookieJar::store(std::string_view set_cookie, const CookieUrl& url, UtcTime now) {
  auto parsed = parse_set_cookie(set_cookie);
  if (!parsed) return;
  Cookie cookie;
  cookie.raw = text::trim(set_cookie);
  cookie.name = std::move(parsed->name);
  cookie.value = std::move(parsed->value);
  if (parsed->domain) {
    if (!domain_matches(url.host, *parsed->domain)) return;  // a cookie for someone else's domain
    cookie.domain = {CookieDomain::Kind::Suffix, std::move(*parsed->domain)};
  } else {
    cookie.domain = {CookieDomain::Kind::HostOnly, url.host};
  }
  cookie.default_path = !parsed->path.has_value();
  cookie.path = parsed->path ? std::move(*parsed->path) : default_path(url.path);
  // Max-Age wins over Expires whatever their order in the header. With neither, expires stays
  // empty and the cookie lasts for the session.
  if (parsed->max_age) {
    cookie.expires = *parsed->max_age <= 0 ? UtcTime{} : after_seconds(now, *parsed->max_age);
  } else {
    cookie.expires = parsed->expires;
  }
  cookie.secure = parsed->secure;
  cookie.http_only = parsed->http_only;

  // Name, domain name and path identify a cookie; the kind of domain does not, so a host-only
  // cookie and a suffix cookie of the same name replace each other. A replacement keeps its place
  // in the list, which header_for relies on for age order.
  const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&cookie](const Cookie& existing) {
    return existing.name == cookie.name && existing.domain.name == cookie.domain.name && existing.path == cookie.path;
  });
  // An expired cookie is how a server deletes one: the stored match goes, and the new one is not
  // added.
  if (cookie.expired(now)) {
    if (same != cookies_.end()) cookies_.erase(same);
  } else if (same != cookies_.end()) {
    *same = std::move(cookie);
  } else {
    cookies_.push_back(std::move(cookie));
  }
}

std::string CookieJar::header_for(const CookieUrl& url, UtcTime now) const {
  std::vector<const Cookie*> matching;
  for (const auto& cookie : cookies_) {
    if (cookie.expired(now) || !domain_applies(cookie.domain, url.host) || !path_matches(url.path, cookie.path)) continue;
    // The scheme was lowered by parse_cookie_url, so an exact comparison is enough.
    if (cookie.secure && url.scheme != "https") continue;
    matching.push_back(&cookie);
  }
  // Longer paths first; among equals the older cookie first.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
  // Joined as "a=1; b=2"; with no match the header is empty.
  std::string header;
  for (const Cookie* cookie : matching) {
    if (!header.empty()) header += "; ";
    header += cookie->name + "=" + cookie->value;
  }
  return header;
}

// Returns copies, so the result stays valid when the jar changes.
std::vector<Cookie> CookieJar::unexpired(UtcTime now) const {
  std::vector<Cookie> out;
  std::copy_if(cookies_.begin(), cookies_.end(), std::back_inserter(out), [now](const Cookie& c) { return !c.expired(now); });
  return out;
}

std::string CookieJar::to_file_text(UtcTime now) const {
  Json entries = Json::array();
  for (const auto& cookie : unexpired(now)) {
    entries.push_back(Json{{"raw_cookie", cookie.raw},
                           {"path", Json::array({cookie.path, cookie.default_path})},
                           {"domain", domain_json(cookie.domain)},
                           {"expires", expires_json(cookie.expires)}});
  }
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw.
  return entries.dump(2, ' ', false, Json::error_handler_t::replace);
}

// One malformed entry rejects the whole file, while expired entries are merely skipped.
Result<CookieJar> CookieJar::from_file_text(std::string_view text, UtcTime now) {
  // With exceptions turned off, broken JSON gives a discarded value, which the array test below
  // refuses.
  const Json entries = Json::parse(text, nullptr, false);
  if (!entries.is_array()) return make_error("cookie file is not a JSON array");
  CookieJar jar;
  for (const auto& entry : entries) {
    auto cookie = cookie_from_json(entry);
    if (!cookie) return make_error("cookie file holds an entry of an unknown form");
    if (!cookie->expired(now)) jar.cookies_.push_back(std::move(*cookie));
  }
  return jar;
}

CookieJar CookieJar::load(const std::filesystem::path& path, UtcTime now) {
  std::error_code ignored;  // a file left as it was still holds the session
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(files::kPrivateFileMode),
                               std::filesystem::perm_options::replace, ignored);
  auto text = files::read_file(path);
  if (!text) return {};
  auto jar = from_file_text(*text, now);
  // A missing, unreadable or malformed file gives an empty jar and no error, so the session starts
  // without cookies.
  return jar ? std::move(jar).value() : CookieJar();
}

// The full text is built before the file is written, and cookies expired at now are left out.
Status CookieJar::save(const std::filesystem::path& path, UtcTime now) const {
  return files::write_atomic(path, to_file_text(now), files::kPrivateFileMode);
}

// A URL that cannot be parsed gives an empty header. Matching runs inside the callback, so the jar
// is not used outside its lock.
std::string LockedCookieStore::cookie_header(const std::string& url) {
  const auto parsed = parse_cookie_url(url);
  if (!parsed) return {};
  return jar_.with([&parsed](const CookieJar& jar) { return jar.header_for(*parsed, UtcTime::now()); });
}

void LockedCookieStore::store(const std::string& url, std::string_view set_cookie) {
  const auto parsed = parse_cookie_url(url);
  // A cookie from a URL that cannot be parsed is dropped without an error, as there is no host to
  // bind it to.
  if (!parsed) return;
  jar_.with([&](CookieJar& jar) { jar.store(set_cookie, *parsed, UtcTime::now()); });
}

}  // namespace quorvel
