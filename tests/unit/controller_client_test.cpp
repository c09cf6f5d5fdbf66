/*
 * Checks the controller's HTTP client against real servers on loopback: what it sends, how it
 * reads answers, and the exact error texts it builds. LocalController serves the routes a test
 * gives it and hands out a matching target; Recorder carries what the handlers saw back to the
 * test. Requests are synchronous, so once a call has returned, recorder.last() describes that
 * call. error_of reduces a result to a string, which lets tables compare failures directly.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/controller_client.h"
#include "session/controller_commands.h"
#include "support/local_server.h"
#include "support/ports.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using nlohmann::json;

constexpr const char* kSecret = "s3cret-0123456789abcdef";

// A stand-in controller on a free loopback port.
class LocalController {
 public:
  // The inner lambda holds a reference to the constructor's argument, often a temporary, so the
  // routes have to be installed before construction ends.
  explicit LocalController(const std::function<void(httplib::Server&)>& routes)
      : server_([&routes](httplib::Server& server, LocalServer&) { routes(server); }) {}

  // The default secret suits most tests; passing an empty one gives a target without a credential.
  ControllerTarget target(std::string secret = kSecret) const { return {server_.url(""), std::move(secret)}; }

 private:
  LocalServer server_;
};

// What the controller saw of one request.
struct Seen {
  std::string method;
  std::string target;  // path and query as sent
  std::string authorization;
  std::string content_type;
  std::string body;
};

// Handlers run on the server's threads while the test reads from its own, so both methods take the
// lock.
class Recorder {
 public:
  void record(const httplib::Request& request) {
    // httplib passes the path without the query and already percent-decoded, so the query is
    // joined on again: path "/configs" with force=true becomes "/configs?force=true".
    std::string target = request.path;
    if (!request.params.empty()) {
      target += "?";
      for (const auto& [key, value] : request.params) target += key + "=" + value;
    }
    std::lock_guard lock(mutex_);
    // get_header_value gives an empty string for an absent header, so an empty content_type in a
    // check means that none was sent.
    seen_.push_back({request.method, target, request.get_header_value("Authorization"),
                     request.get_header_value("Content-Type"), request.body});
  }
  Seen last() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so it stays unchanged when later requests are recorded. Before any request
    // it is an empty Seen, which makes the checks fail instead of reading past the vector.
    return seen_.empty() ? Seen{} : seen_.back();
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// Announces 100 bytes, writes the 3 bytes of {"a and then returns false, which makes httplib drop
// the connection. The client is left waiting for 97 bytes, the number the error texts quote.
void truncated_body(httplib::Response& response, int status) {
  response.status = status;
  response.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
    sink.write("{\"a", 3);
    return false;
  });
}

template <class T>
std::string error_of(const Result<T>& result) {
  // An unexpected success becomes "(succeeded)", so a table row fails with a readable difference
  // and error() is not called on a good result.
  return result ? "(succeeded)" : result.error().text;
}

int closed_port() { return testing::free_loopback_port(); }

// Encoding goes byte by byte, not by character: "é" is the two UTF-8 bytes C3 A9 and becomes
// "%C3%A9". The last row is not valid UTF-8 and must still be encoded. A slash is escaped too, as
// a name containing one would otherwise split into two path segments.
TEST(EncodePathSegment, KeepsUnreservedAsciiAndEncodesEveryOtherByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"/?#[]@!$&'()*+,;=%:", "%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25%3A"},
      {"é", "%C3%A9"},
      {"香港", "%E9%A6%99%E6%B8%AF"},
      {"🇭🇰 香港 01", "%F0%9F%87%AD%F0%9F%87%B0%20%E9%A6%99%E6%B8%AF%2001"},
      {"\x7f\xff\n", "%7F%FF%0A"},
  };
  for (const auto& [name, encoded] : cases) EXPECT_EQ(encode_path_segment(name), encoded) << name;
}

class ControllerGet : public ::testing::Test {
 protected:
  // Declared before the controller because the handlers use it: it is built first and destroyed
  // after the server that might still call it.
  Recorder recorder;
  LocalController controller{[this](httplib::Server& s) {
    // Builds a handler that owns copies of its status and body, since it is called long after this
    // setup lambda has returned.
    const auto reply = [this](int status, std::string body) {
      return [this, status, body](const httplib::Request& request, httplib::Response& response) {
        recorder.record(request);
        response.status = status;
        response.set_content(body, "application/json");
      };
    };
    s.Get("/version", reply(200, R"({"meta":true,"version":"v1.19.0"})"));
    s.Get("/odd", reply(200, "{ \"z\" : [1, 2] ,\"a\":\"香港\" }\n"));
    s.Get("/empty", reply(200, ""));
    s.Get("/blank", reply(200, " \n"));
    s.Get("/missing", reply(404, R"({"message":"Resource not found"})"));
    s.Get("/configs", reply(500, "boom"));
    // The lone byte FF between the quotes can never occur in UTF-8, so the JSON parser has to
    // refuse this answer.
    s.Get("/bad-utf8", reply(200, "\"\xff\""));
    s.Get("/truncated", [](const httplib::Request&, httplib::Response& response) { truncated_body(response, 200); });
    s.Get("/truncated-404", [](const httplib::Request&, httplib::Response& response) { truncated_body(response, 404); });
  }};
};

TEST_F(ControllerGet, ParsesSuccessfulAnswersAndSendsTheBearerSecret) {
  auto version = clash_get(controller.target(), "/version");
  ASSERT_TRUE(version.ok()) << version.error().text;
  EXPECT_EQ(*version, (json{{"meta", true}, {"version", "v1.19.0"}}));
  const Seen seen = recorder.last();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.authorization, std::string("Bearer ") + kSecret);
  EXPECT_EQ(seen.body, "");

  auto empty = clash_get(controller.target(), "/empty");
  ASSERT_TRUE(empty.ok()) << empty.error().text;
  // A successful answer with no body reads as JSON null and not as a parse error, so callers can
  // treat it like any other value.
  EXPECT_TRUE(empty->is_null());
}

// The odd spacing, the key order and the final newline would all be lost if the text were parsed
// and written out again.
TEST_F(ControllerGet, TextKeepsTheAnswerByteForByte) {
  auto odd = clash_get_text(controller.target(), "/odd");
  ASSERT_TRUE(odd.ok()) << odd.error().text;
  EXPECT_EQ(*odd, "{ \"z\" : [1, 2] ,\"a\":\"香港\" }\n");

  auto empty = clash_get_text(controller.target(), "/empty");
  ASSERT_TRUE(empty.ok());
  // The text reading also turns an empty answer into "null", so what it returns is still valid
  // JSON.
  EXPECT_EQ(*empty, "null");
}

TEST_F(ControllerGet, FailuresNameThePathTheStatusAndTheBody) {
  struct Case {
    const char* path;
    std::string expected;  // exact, or a prefix when `prefix` is set
    bool prefix = false;
  };
  const Case cases[] = {
      {"/missing", R"(GET /missing: 404 Not Found {"message":"Resource not found"})"},
      {"/configs?force=true", "GET /configs?force=true: 500 Internal Server Error boom"},
      {"/blank", "GET /blank parse: [json.exception.parse_error.101] parse error at line 2, column 1:", true},
      {"/bad-utf8", "GET /bad-utf8 parse: [json.exception.parse_error.101]", true},
      {"/truncated", "read body: transfer closed with 97 bytes remaining to read"},
      {"/truncated-404", "read body: transfer closed with 97 bytes remaining to read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Both readings of the answer fail alike.
    for (const std::string& error : {error_of(clash_get(controller.target(), c.path)),
                                     error_of(clash_get_text(controller.target(), c.path))}) {
      if (c.prefix) EXPECT_THAT(error, StartsWith(c.expected));
      else EXPECT_EQ(error, c.expected);
    }
  }
}

TEST(ControllerCommands, SendPutPatchAndDeleteWithJsonBodiesAndTheSecret) {
  Recorder recorder;
  LocalController controller([&recorder](httplib::Server& s) {
    const auto accept = [&recorder](const httplib::Request& request, httplib::Response& response) {
      recorder.record(request);
      response.status = 204;
    };
    // The pattern ".*" matches every path, so a request to a wrong path is still recorded and
    // shows up as a failed comparison.
    s.Put(".*", accept).Patch(".*", accept).Delete(".*", accept);
  });

  ASSERT_TRUE(clash_put(controller.target(), "/configs?force=true", json{{"path", "/tmp/香港.yaml"}}).ok());
  Seen seen = recorder.last();
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.target, "/configs?force=true");
  EXPECT_EQ(seen.content_type, "application/json");
  EXPECT_EQ(json::parse(seen.body), (json{{"path", "/tmp/香港.yaml"}}));
  EXPECT_EQ(seen.authorization, std::string("Bearer ") + kSecret);

  // The mode is passed on exactly as given; the compact body text is compared as it stands, with
  // no parsing.
  ASSERT_TRUE(patch_clash_mode(controller.target(), "Rule").ok());
  seen = recorder.last();
  EXPECT_EQ(seen.method, "PATCH");
  EXPECT_EQ(seen.target, "/configs");
  EXPECT_EQ(seen.body, R"({"mode":"Rule"})");

  // The caller must encode the group name before adding it to the path. The blank in it could not
  // stand in a request line as it is.
  const std::string group = "/proxies/" + encode_path_segment("🇭🇰 香港");
  ASSERT_TRUE(clash_delete(controller.target(), group).ok());
  seen = recorder.last();
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_EQ(seen.target, "/proxies/🇭🇰 香港") << "the server decodes the segment back to the name";
  EXPECT_EQ(seen.body, "");
  // A DELETE carries no body and so must not announce a content type either.
  EXPECT_EQ(seen.content_type, "");
}

TEST(ControllerCommands, FailuresNameTheRequestTheStatusAndTheBody) {
  LocalController controller([](httplib::Server& s) {
    const auto refuse = [](const httplib::Request& request, httplib::Response& response) {
      // The order matters: "/truncated-ok" also begins with "/truncated", so the longer prefix has
      // to be tested first or it would answer 500.
      if (request.path.starts_with("/truncated-ok")) return truncated_body(response, 200);
      if (request.path.starts_with("/truncated")) return truncated_body(response, 500);
      response.status = 400;
      response.set_content(R"({"message":"Body invalid"})", "application/json");
    };
    s.Put(".*", refuse).Patch(".*", refuse).Delete(".*", refuse);
  });
  const ControllerTarget target = controller.target();
  // clash_send takes the body by pointer, so it needs a named object that outlives the call.
  const json allow_lan = {{"allow-lan", true}};
  // The requests are sent while this table is being filled, and the loop below compares stored
  // results. For the cut-off 500 answers the text ends after the status and a space: unlike a GET,
  // these commands report the status and leave out the partial body.
  const std::pair<Status, std::string> cases[] = {
      {clash_put(target, "/configs?force=true", json{{"path", "x"}}),
       R"(PUT /configs?force=true: 400 Bad Request {"message":"Body invalid"})"},
      {clash_delete(target, "/proxies/a%20b"), R"(DELETE /proxies/a%20b: 400 Bad Request {"message":"Body invalid"})"},
      {patch_clash_mode(target, "Sideways"), R"(PATCH /configs mode: 400 Bad Request {"message":"Body invalid"})"},
      {clash_put(target, "/truncated", json::object()), "PUT /truncated: 500 Internal Server Error "},
      {clash_delete(target, "/truncated"), "DELETE /truncated: 500 Internal Server Error "},
      {clash_send(target, http::Method::Patch, "/configs", &allow_lan, "PATCH /configs allow-lan"),
       R"(PATCH /configs allow-lan: 400 Bad Request {"message":"Body invalid"})"},
  };
  for (const auto& [status, expected] : cases) EXPECT_EQ(error_of(status), expected);

  // The body of a 2xx answer to a command is not needed, so losing part of it must not turn a
  // change the controller accepted into an error.
  EXPECT_TRUE(clash_put(target, "/truncated-ok", json::object()).ok()) << "a 2xx answer succeeds whatever its body";
}

TEST(ControllerClient, TransportFailuresNameTheRequest) {
  // Nothing is expected to listen on a port just found free, so connecting is refused at once and
  // no timeout has to run out.
  const int port = closed_port();
  const ControllerTarget nowhere{"http://127.0.0.1:" + std::to_string(port), kSecret};
  const std::string refused = "Failed to connect to 127.0.0.1 port " + std::to_string(port);
  const std::pair<std::string, std::string> cases[] = {
      {error_of(clash_get(nowhere, "/version")), "GET /version: "},
      {error_of(clash_get_text(nowhere, "/proxies")), "GET /proxies: "},
      {error_of(clash_put(nowhere, "/configs?force=true", json{{"path", "/a"}})), "PUT /configs?force=true: "},
      {error_of(clash_delete(nowhere, "/connections")), "DELETE /connections: "},
      {error_of(patch_clash_mode(nowhere, "Global")), "PATCH /configs mode: "},
  };
  // Each text starts with the method and path, or with the label the command gives itself, as in
  // "PATCH /configs mode: ". What follows the port number is left unchecked.
  for (const auto& [error, context] : cases) EXPECT_THAT(error, StartsWith(context + refused));
}

// Error texts include the server's body, so a controller that echoes the Authorization header
// would put the secret into them. The header is quoted twice to prove that each occurrence is
// masked, not just the first, and both GET and PUT are tried since they read the answer
// differently.
TEST(ControllerClient, TheSecretNeverReachesAnErrorText) {
  LocalController controller([](httplib::Server& s) {
    // A controller that quotes the credential it was given.
    const auto quote = [](const httplib::Request& request, httplib::Response& response) {
      response.status = 401;
      response.set_content("got " + request.get_header_value("Authorization") + " twice: " +
                               request.get_header_value("Authorization"),
                           "text/plain");
    };
    s.Get(".*", quote).Put(".*", quote);
  });
  const std::string expected_body = "got Bearer [redacted] twice: Bearer [redacted]";
  EXPECT_EQ(error_of(clash_get(controller.target(), "/version")), "GET /version: 401 Unauthorized " + expected_body);
  EXPECT_EQ(error_of(clash_put(controller.target(), "/configs", json::object())),
            "PUT /configs: 401 Unauthorized " + expected_body);
  // With an empty secret there is nothing to mask, so the marker must not appear anywhere in the
  // text.
  EXPECT_THAT(error_of(clash_get(controller.target(""), "/version")), Not(HasSubstr("[redacted]")));
}

// An answer without a usable version is still a success: a number, a missing key, an array and an
// empty body all give "unknown".
TEST(ClashVersion, IsTheVersionStringOrUnknown) {
  const std::pair<std::string, json> cases[] = {
      {R"({"meta":true,"version":"v1.19.0"})", "v1.19.0"},
      {R"({"version":119})", "unknown"},
      {R"({"meta":true})", "unknown"},
      {R"(["v1.19.0"])", "unknown"},
      {"", "unknown"},
  };
  for (const auto& [answer, expected] : cases) {
    // Each row gets a server of its own. The handler refers to the row's answer, which outlives
    // the server because both end with the loop iteration or later.
    LocalController controller([&answer](httplib::Server& s) {
      s.Get("/version", [&answer](const httplib::Request&, httplib::Response& response) {
        response.set_content(answer, "application/json");
      });
    });
    auto version = clash_version(controller.target());
    ASSERT_TRUE(version.ok()) << version.error().text;
    EXPECT_EQ(*version, expected) << answer;
  }
}

}  // namespace
}  // namespace quorvel
