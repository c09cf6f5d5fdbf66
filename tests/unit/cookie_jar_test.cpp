/*
 * Checks how cookies are read from Set-Cookie text, chosen for a request, kept in a JSON file and
 * carried through redirects. In the jar cases `store` takes a header with the URL it came from,
 * and `header_for` gives what goes to a second URL. Time is an argument of both, so expiry is
 * tested without waiting. The file cases use kEarlierFile both as input and as the expected
 * output. One case runs ApiClient against two local servers, whose handlers share a mutex and a
 * list with the test.
 */
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "service/api_client.h"
#include "service/cookie_jar.h"
#include "support/local_server.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;

const UtcTime kNow = *parse_rfc3339("2024-06-01T12:00:00Z");

CookieUrl url(std::string_view text) { return *parse_cookie_url(text); }

// The jar after `set_cookie` arrived from `origin`, asked for `request`.
std::string sent(std::string_view set_cookie, std::string_view origin, std::string_view request) {
  // A new jar for each call keeps one case's cookie from reaching the next. The dereferences in
  // `url` are unchecked, so both texts must be valid URLs.
  CookieJar jar;
  jar.store(set_cookie, url(origin), kNow);
  return jar.header_for(url(request), kNow);
}

TEST(CookieJar, MatchesByRfc6265) {
  struct Case {
    const char* set_cookie;
    const char* origin;
    const char* request;
    bool sent;
  };
  // Without a Path, or with one that lacks a leading slash, the path is the origin's up to its
  // last slash: /v1/login gives /v1. A path matches on whole segments, so /v1 covers /v1/anno but
  // not /v10. Case and a leading dot in Domain do not matter, but xapi.example fails because no
  // dot stands before the suffix. Ports 9 and 10 are not told apart. The two Expires dates in 2024
  // lie one second either side of kNow, and Max-Age=60 beats an Expires in 1970.
  const std::vector<Case> cases = {
      {"a=1", "http://api.example/v1/login", "http://api.example/v1/userinfo", true},
      {"a=1", "http://api.example/v1/login", "http://api.example/", false},  // default path /v1
      {"a=1", "http://api.example/v1/login", "http://www.api.example/v1/x", false},  // host-only
      {"a=1; Domain=api.example", "http://api.example/", "http://www.api.example/", true},
      {"a=1; Domain=.API.example", "http://api.example/", "http://www.api.example/", true},
      {"a=1; Domain=api.example", "http://api.example/", "http://xapi.example/", false},
      {"a=1; Domain=other.example", "http://api.example/", "http://other.example/", false},  // foreign domain refused
      {"a=1; Domain=127.0.0.1", "http://127.0.0.1:9/", "http://127.0.0.1:10/", true},
      {"a=1; Path=/v1", "http://api.example/", "http://api.example/v1/anno", true},
      {"a=1; Path=/v1", "http://api.example/", "http://api.example/v1", true},
      {"a=1; Path=/v1", "http://api.example/", "http://api.example/v10", false},
      {"a=1; Path=/v1/", "http://api.example/", "http://api.example/v1/x", true},
      {"a=1; Path=relative", "http://api.example/v1/login", "http://api.example/v1/x", true},
      {"a=1; Secure", "https://api.example/", "https://api.example/", true},
      {"a=1; Secure", "https://api.example/", "http://api.example/", false},
      {"a=1; Max-Age=60", "http://api.example/", "http://api.example/", true},
      {"a=1; Max-Age=0", "http://api.example/", "http://api.example/", false},
      {"a=1; Max-Age=-5", "http://api.example/", "http://api.example/", false},
      {"a=1; Expires=Sat, 01 Jun 2024 11:59:59 GMT", "http://api.example/", "http://api.example/", false},
      {"a=1; Expires=Sat, 01 Jun 2024 12:00:01 GMT", "http://api.example/", "http://api.example/", true},
      {"a=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "http://api.example/", "http://api.example/", true},
      {"novalue", "http://api.example/", "http://api.example/", false},
      {"=1", "http://api.example/", "http://api.example/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!sent(c.set_cookie, c.origin, c.request).empty(), c.sent)
        << c.set_cookie << " from " << c.origin << " to " << c.request;
  }
}

TEST(CookieJar, SendsLongerPathsFirstAndReplacesOrRemovesTheSameCookie) {
  CookieJar jar;
  const CookieUrl origin = url("http://api.example/v1/login");
  // Stored in the order /, /v1/login, /v1, so the order in the header must come from path length
  // and not from arrival.
  jar.store("root=1; Path=/", origin, kNow);
  jar.store("deep=2; Path=/v1/login", origin, kNow);
  jar.store("mid=3; Path=/v1", origin, kNow);
  EXPECT_EQ(jar.header_for(origin, kNow), "deep=2; mid=3; root=1");
  jar.store("root=changed; Path=/", origin, kNow);
  // Max-Age=0 makes this cookie expired on arrival, which deletes the stored one with the same
  // name, domain and path. The value `gone` is not sent.
  jar.store("mid=gone; Path=/v1; Max-Age=0", origin, kNow);
  EXPECT_EQ(jar.header_for(origin, kNow), "deep=2; root=changed");
}

TEST(CookieJar, ExpiresCookiesWithTime) {
  CookieJar jar;
  jar.store("s=1; Max-Age=10", url("http://api.example/"), kNow);
  // The lifetime counts from the time given to `store`, and its end is excluded: with Max-Age=10
  // the cookie is sent at second 9 but not at second 10.
  EXPECT_EQ(jar.header_for(url("http://api.example/"), UtcTime{kNow.seconds + 9, 0}), "s=1");
  EXPECT_EQ(jar.header_for(url("http://api.example/"), UtcTime{kNow.seconds + 10, 0}), "");
}

TEST(CookieDate, ParsesTheRfcAlgorithm) {
  const auto at = [](const char* text) { return format_rfc3339(*parse_rfc3339(text)); };
  // The first three forms are those of RFC 1123, RFC 850 and asctime. The last shows that weekday
  // and zone may be missing and that one-digit fields are accepted. Two-digit years split by
  // century: 94 becomes 1994, 15 becomes 2015.
  for (const auto& [date, expected] : std::vector<std::pair<std::string, std::string>>{
           {"Sun, 06 Nov 1994 08:49:37 GMT", at("1994-11-06T08:49:37Z")},
           {"Sunday, 06-Nov-94 08:49:37 GMT", at("1994-11-06T08:49:37Z")},
           {"Sun Nov  6 08:49:37 1994", at("1994-11-06T08:49:37Z")},
           {"Thu, 01 Jan 2037 00:00:00 GMT", at("2037-01-01T00:00:00Z")},
           {"1 jan 15 1:2:3", at("2015-01-01T01:02:03Z")}}) {
    const auto parsed = parse_cookie_date(date);
    ASSERT_TRUE(parsed) << date;
    EXPECT_EQ(format_rfc3339(*parsed), expected) << date;
  }
  for (const char* bad : {"", "Sun, 31 Feb 2024 00:00:00 GMT", "Sun, 06 Nov 1994 24:00:00 GMT", "06 Nov 1500 08:49:37",
                          "Nov 1994 08:49:37", "32 Nov 1994 08:49:37"}) {
    EXPECT_EQ(parse_cookie_date(bad), std::nullopt) << bad;
  }
}

TEST(Rfc3339, FormatsLikeEarlierVersionsAndReadsOffsets) {
  EXPECT_EQ(format_rfc3339(UtcTime{0, 0}), "1970-01-01T00:00:00Z");
  // Trailing zeros of the fraction are dropped, so 120000000 nanoseconds print as .12, while 1
  // nanosecond needs all nine digits.
  EXPECT_EQ(format_rfc3339(UtcTime{1717243200, 120000000}), "2024-06-01T12:00:00.12Z");
  EXPECT_EQ(format_rfc3339(UtcTime{1717243200, 1}), "2024-06-01T12:00:00.000000001Z");
  // The offset is subtracted to reach UTC: 14:00 at +02:00 is 12:00Z, and .5 means 500000000
  // nanoseconds.
  EXPECT_EQ(parse_rfc3339("2024-06-01T14:00:00.5+02:00"), (UtcTime{1717243200, 500000000}));
  EXPECT_EQ(parse_rfc3339("9999-12-31T23:59:59Z"), (UtcTime{253402300799, 0}));
  for (const char* bad : {"2024-06-01 12:00:00Z", "2024-06-01T12:00:00", "2024-13-01T12:00:00Z", "2024-06-01T12:00:00.Z"}) {
    EXPECT_EQ(parse_rfc3339(bad), std::nullopt) << bad;
  }
}

// A file as earlier versions wrote it: every domain and expiry form.
constexpr std::string_view kEarlierFile = R"([
  {
    "raw_cookie": "quorvel_session=abc123; HttpOnly; SameSite=Lax; Path=/; Max-Age=604800",
    "path": [
      "/",
      false
    ],
    "domain": {
      "HostOnly": "api.example"
    },
    "expires": {
      "AtUtc": "2099-01-08T10:11:12.345678901Z"
    }
  },
  {
    "raw_cookie": "pref=dark; Domain=example; Secure",
    "path": [
      "/v1",
      true
    ],
    "domain": {
      "Suffix": "example"
    },
    "expires": "SessionEnd"
  },
  {
    "raw_cookie": "loose=1",
    "path": [
      "/",
      true
    ],
    "domain": "NotPresent",
    "expires": "SessionEnd"
  },
  {
    "raw_cookie": "blank=1; Domain=",
    "path": [
      "/",
      true
    ],
    "domain": "Empty",
    "expires": {
      "AtUtc": "2099-01-01T00:00:00Z"
    }
  }
])";

TEST(CookieFile, LoadsTheEarlierFormatAndWritesItBackIdentically) {
  auto jar = CookieJar::from_file_text(kEarlierFile, kNow);
  ASSERT_TRUE(jar) << jar.error().text;
  EXPECT_EQ(jar->to_file_text(kNow), kEarlierFile);
  EXPECT_EQ(jar->header_for(url("https://www.example/v1/x"), kNow), "pref=dark");
  // Both cookies fit here, and `pref` goes first because /v1 is longer than /.
  EXPECT_EQ(jar->header_for(url("https://api.example/v1/x"), kNow), "pref=dark; quorvel_session=abc123");
  EXPECT_EQ(jar->header_for(url("http://api.example/"), kNow), "quorvel_session=abc123");
  const auto cookies = jar->unexpired(kNow);
  ASSERT_EQ(cookies.size(), 4U);
  // The file has no field of its own for these flags; they come from the attributes inside
  // `raw_cookie`.
  EXPECT_TRUE(cookies[0].http_only);
  EXPECT_TRUE(cookies[1].secure);
}

TEST(CookieFile, DropsExpiredCookiesAndRefusesStrangeFiles) {
  auto jar = CookieJar::from_file_text(kEarlierFile, *parse_rfc3339("2099-02-01T00:00:00Z"));
  ASSERT_TRUE(jar);
  // Asked for with kNow, when the 2099 cookies would still be valid, so a count of two proves that
  // loading itself dropped them.
  EXPECT_EQ(jar->unexpired(kNow).size(), 2U);  // the two session cookies
  for (const char* bad : {"", "{}", "[1]", R"([{"raw_cookie":"a=1"}])",
                          R"([{"raw_cookie":"a=1","path":["/",true],"domain":{"Other":"x"},"expires":"SessionEnd"}])",
                          R"([{"raw_cookie":"a=1","path":["/",true],"domain":"Empty","expires":{"AtUtc":"soon"}}])"}) {
    EXPECT_FALSE(CookieJar::from_file_text(bad, kNow)) << bad;
  }
}

TEST(CookieFile, WritesNewCookiesInTheSameFormatPrivately) {
  testing::TempDir dir;
  CookieJar jar;
  // Max-Age is written as an absolute time: kNow plus 60 seconds is 12:01:00 in the file.
  jar.store("quorvel_session=tok; Path=/; HttpOnly; Max-Age=60", url("http://127.0.0.1:4000/v1/login"), kNow);
  // Without a Path the cookie gets /v1 from /v1/login. The flag beside the path in the file is
  // then true; it is false where the header named a Path.
  jar.store("tmp=1", url("http://127.0.0.1:4000/v1/login"), kNow);
  const auto path = dir.path() / "cookies.json";
  ASSERT_TRUE(jar.save(path, kNow));
  EXPECT_EQ(testing::permission_bits(path), 0600U);
  EXPECT_EQ(*files::read_file(path), R"([
  {
    "raw_cookie": "quorvel_session=tok; Path=/; HttpOnly; Max-Age=60",
    "path": [
      "/",
      false
    ],
    "domain": {
      "HostOnly": "127.0.0.1"
    },
    "expires": {
      "AtUtc": "2024-06-01T12:01:00Z"
    }
  },
  {
    "raw_cookie": "tmp=1",
    "path": [
      "/v1",
      true
    ],
    "domain": {
      "HostOnly": "127.0.0.1"
    },
    "expires": "SessionEnd"
  }
])");
  EXPECT_EQ(CookieJar().to_file_text(kNow), "[]");
}

TEST(CookieFile, AnEarlierFileIsMadePrivateWhenLoadedAndKeepsItsContent) {
  testing::TempDir dir;
  const auto path = dir.path() / "cookies.json";
  ASSERT_TRUE(files::write_in_place(path, kEarlierFile, 0644));
  // The umask can reduce the mode given when a file is created, so it is set again here. Otherwise
  // the 0600 found below might not be a change made by loading.
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  ASSERT_EQ(testing::permission_bits(path), 0644U);

  auto client = ApiClient::new_with_cookie_file(path, "response-key");
  ASSERT_TRUE(client) << client.error().text;
  EXPECT_EQ(testing::permission_bits(path), 0600U);
  EXPECT_EQ(*files::read_file(path), kEarlierFile);
  EXPECT_EQ((*client)->cookies().size(), 4U);

  ASSERT_TRUE(ApiClient::new_with_cookie_file(dir.path() / "missing.json", "response-key"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.json"));
}

TEST(ServiceCookies, EachRedirectHopKeepsAndGetsItsOwnCookies) {
  // Declared before the servers, together with the list, so that both outlive the handler threads
  // that use them by reference.
  std::mutex mutex;
  std::vector<std::string> received;  // "server path: Cookie header"
  const auto answer = [&](const char* server, const char* set_cookie, const httplib::Request& request,
                          httplib::Response& response) {
    std::lock_guard lock(mutex);
    received.push_back(std::string(server) + " " + request.path + ": " + request.get_header_value("Cookie"));
    if (set_cookie != nullptr) response.set_header("Set-Cookie", set_cookie);
    response.set_content(request.path, "text/plain");
  };
  // Two hosts, as cookies do not tell ports apart.
  LocalServer b([&](httplib::Server& s, LocalServer&) {
    s.Get("/v1/land/here", [&](const auto& request, auto& response) { answer("B", "b=2", request, response); });
    s.Get("/v1/land/check", [&](const auto& request, auto& response) { answer("B", nullptr, request, response); });
  });
  const std::string b_base = "http://localhost:" + std::to_string(b.port());
  LocalServer a([&](httplib::Server& s, LocalServer&) {
    s.Get("/v1/start", [&](const auto& request, auto& response) {
      answer("A", "a=1", request, response);
      // The redirect response itself carries a=1, so the client has to take cookies from each hop,
      // not just from the final answer.
      response.set_redirect(b_base + "/v1/land/here", 302);
    });
    s.Get("/v1/check", [&](const auto& request, auto& response) { answer("A", nullptr, request, response); });
  });
  testing::TempDir dir;
  auto client = ApiClient::new_with_cookie_file(dir.path() / "cookies.json", "response-key");
  ASSERT_TRUE(client) << client.error().text;
  // Returns the error's text in place of the body, so a failed request shows up in the comparison.
  // The client and its jar stay the same across calls.
  const auto fetch = [&client](const std::string& base, const char* path) {
    (*client)->set_base(base);
    auto body = (*client)->fetch_encrypted_body(path);
    return body ? *body : body.error().log_text();
  };

  EXPECT_EQ(fetch(a.url(""), "start"), "/v1/land/here");
  std::vector<std::string> stored;
  for (const Cookie& cookie : (*client)->cookies()) stored.push_back(cookie.raw + " for " + cookie.domain.name + cookie.path);
  EXPECT_THAT(stored, ElementsAre("a=1 for 127.0.0.1/v1", "b=2 for localhost/v1/land"));

  EXPECT_EQ(fetch(a.url(""), "check"), "/v1/check");
  EXPECT_EQ(fetch(b_base, "land/check"), "/v1/land/check");
  EXPECT_EQ(fetch(a.url(""), "start"), "/v1/land/here");
  // The server's threads wrote it; the lock orders their writes before this read.
  std::lock_guard lock(mutex);
  // In the first run B gets no cookie although a=1 was already set, because that one belongs to
  // A's host. In the second run each hop gets its own.
  EXPECT_THAT(received, ElementsAre("A /v1/start: ", "B /v1/land/here: ", "A /v1/check: a=1", "B /v1/land/check: b=2",
                                    "A /v1/start: a=1", "B /v1/land/here: b=2"));
}

TEST(CookieUrl, TakesSchemeHostAndPath) {
  const auto parsed = url("HTTPS://user:pw@API.Example:8443/v1/anno?x=1#f");
  EXPECT_EQ(parsed.scheme, "https");
  EXPECT_EQ(parsed.host, "api.example");
  EXPECT_EQ(parsed.path, "/v1/anno");
  EXPECT_EQ(url("http://[::1]:80").host, "::1");
  // A query directly after the host leaves the path empty, which becomes /.
  EXPECT_EQ(url("http://h?q").path, "/");
  EXPECT_EQ(parse_cookie_url("/v1/anno"), std::nullopt);
}

}  // namespace
}  // namespace quorvel
