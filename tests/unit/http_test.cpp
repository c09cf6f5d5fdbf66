/*
 * Exercises http::Client's send and stream against small httplib servers run by the tests
 * themselves, and against raw sockets where a connection must go unanswered. A test registers
 * routes on a LocalServer, builds its client and request, mostly through client() and get(), and
 * compares status, body, headers or error text. Two kinds of failure run through the expectations:
 * a failed result means there is no answer to hand back, while body_error on a successful one
 * means the body broke off after the response head. Route handlers run later than the code that
 * registers them, so what they capture by reference has to outlive the server.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/ostream_sink.h>

#include "support/local_server.h"
#include "support/ports.h"
#include "support/scoped_env.h"
#include "util/http.h"
#include "util/log.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using ::testing::Contains;

// The default limit of 5 s keeps a stuck transfer from hanging the test run. Tests about time
// limits pass shorter values, or a 60 s total when something else must be seen to end the
// transfer.
http::Client client(std::chrono::milliseconds timeout = 5s, std::optional<std::chrono::milliseconds> connect = {},
                    std::optional<std::string> user_agent = {}) {
  auto made = http::Client::create({.timeout = timeout, .connect_timeout = connect, .user_agent = user_agent});
  // ASSERT_TRUE cannot be used here: it returns without a value, and this function has to return a
  // client.
  EXPECT_TRUE(made.ok());
  return std::move(made).value();
}

http::Request get(std::string url) { return {.method = http::Method::Get, .url = std::move(url), .headers = {}, .json_body = {}}; }

// The refused-connection case needs nothing to be listening on this port when its request goes
// out.
int closed_port() { return testing::free_loopback_port(); }

TEST(HttpStatus, TextIsTheCodeAndItsStandardReasonPhrase) {
  // 599 has no standard phrase, so the expected text is the bare number, without a trailing space.
  const std::pair<int, const char*> cases[] = {
      {200, "200 OK"},          {204, "204 No Content"},         {400, "400 Bad Request"},
      {401, "401 Unauthorized"}, {404, "404 Not Found"},          {418, "418 I'm a teapot"},
      {503, "503 Service Unavailable"}, {504, "504 Gateway Timeout"}, {599, "599"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(http::status_text(status), text);
}

TEST(HttpClient, SendsMethodHeadersAndJsonBodyAndReturnsTheWholeAnswer) {
  LocalServer server([](httplib::Server& s, LocalServer&) {
    // Packs what the server saw into one string: method, content type, user agent, token and body.
    // A header that was not sent leaves its field empty, so "GET|||t|" means no content type, no
    // user agent, token t and no body.
    const auto echo = [](const httplib::Request& request, httplib::Response& response) {
      // Differs from the server's usual 200, so the check below shows that the status really came
      // from the handler.
      response.status = 201;
      response.set_header("X-Reply", "yes");
      response.set_content(request.method + "|" + request.get_header_value("Content-Type") + "|" +
                               request.get_header_value("User-Agent") + "|" + request.get_header_value("X-Token") +
                               "|" + request.body,
                           "text/plain");
    };
    s.Get("/echo", echo).Post("/echo", echo).Put("/echo", echo).Patch("/echo", echo).Delete("/echo", echo);
  });

  struct Case {
    http::Method method;
    std::optional<std::string> body;
    const char* expected;
  };
  // The test passes no Content-Type itself: the client has to add application/json when there is a
  // JSON body and leave it out otherwise. The empty third field requires that no User-Agent, not
  // even a library default, is sent when none was configured.
  const Case cases[] = {
      {http::Method::Get, {}, "GET|||t|"},
      {http::Method::Delete, {}, "DELETE|||t|"},
      {http::Method::Post, R"({"a":1})", R"(POST|application/json||t|{"a":1})"},
      {http::Method::Put, R"({"path":"/x.yaml"})", R"(PUT|application/json||t|{"path":"/x.yaml"})"},
      {http::Method::Patch, R"({"mode":"Rule"})", R"(PATCH|application/json||t|{"mode":"Rule"})"},
  };
  const http::Client plain = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto response = plain.send({.method = c.method, .url = server.url("/echo"), .headers = {{"X-Token", "t"}}, .json_body = c.body});
    ASSERT_TRUE(response.ok()) << response.error().text;
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, c.expected);
    EXPECT_THAT(response->headers, Contains(Pair("X-Reply", "yes")));
    EXPECT_FALSE(response->body_error.has_value());
  }

  // The configured agent fills the third field. The token field is empty this time because get()
  // sends no extra headers.
  auto branded = client(5s, {}, "Quorvel-Desktop/3.0.10").send(get(server.url("/echo")));
  ASSERT_TRUE(branded.ok());
  EXPECT_EQ(branded->body, "GET||Quorvel-Desktop/3.0.10||");
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalAnswer) {
  LocalServer server([](httplib::Server& s, LocalServer&) {
    s.Get("/old", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/new", 302); });
    s.Get("/new", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("X-Final", "1");
      response.set_content("fresh", "text/plain");
    });
  });
  auto response = client().send(get(server.url("/old")));
  ASSERT_TRUE(response.ok()) << response.error().text;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "fresh");
  EXPECT_THAT(response->headers, Contains(Pair("X-Final", "1")));
  // Location belongs to the 302 hop. Finding it here would mean that headers of successive
  // responses are piled up instead of starting afresh with each head.
  EXPECT_THAT(response->headers, Not(Contains(Pair("Location", "/new"))));
}

// Answers every method with "METHOD|body|Authorization|X-Plain".
void serve_echo(httplib::Server& s) {
  const auto echo = [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.method + "|" + request.body + "|" + request.get_header_value("Authorization") + "|" +
                             request.get_header_value("X-Plain"),
                         "text/plain");
  };
  // These are the methods a request can arrive with once the redirects below have been followed: a
  // 303 turns PUT into GET, while a 302 leaves it PUT.
  s.Get("/echo", echo).Post("/echo", echo).Put("/echo", echo);
}

// Sends each request to the home server, whose routes redirect to its own echo, to the same echo
// under another host name, down a countdown chain, or to a file URL. The echo then shows which
// method, body and headers survived.
TEST(HttpClient, RedirectsChangeTheMethodAsBrowsersDoAndKeepCredentialsAtHome) {
  LocalServer other([](httplib::Server& s, LocalServer&) { serve_echo(s); });
  // Another host, as "127.0.0.1" is this one's.
  const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/echo";
  LocalServer home([&elsewhere](httplib::Server& s, LocalServer&) {
    serve_echo(s);
    const auto to = [](std::string target) {
      // The target is captured by value because the handler runs on later requests, when this
      // parameter no longer exists.
      return [target](const httplib::Request& request, httplib::Response& response) {
        // The number in the path is the status to redirect with, so /here/307 answers 307 and one
        // route serves several statuses.
        response.set_redirect(target, std::stoi(request.matches[1]));
      };
    };
    for (const auto& [path, target] : {std::pair<std::string, std::string>{"/here/(\\d+)", "/echo"},
                                       {"/elsewhere/(\\d+)", elsewhere},
                                       {"/file/(\\d+)", "file:///etc/passwd"}}) {
      s.Get(path, to(target)).Post(path, to(target)).Put(path, to(target));
    }
    s.Get("/chain/(\\d+)", [](const httplib::Request& request, httplib::Response& response) {
      // /chain/N needs N + 1 redirects to reach /echo. Starting at 9, nine hops count down to 0
      // and a tenth leads to the echo, which is just within the limit of 10; starting at 10 takes
      // an eleventh and fails.
      const int left = std::stoi(request.matches[1]);
      response.set_redirect(left == 0 ? "/echo" : "/chain/" + std::to_string(left - 1), 302);
    });
  });

  struct Case {
    http::Method method;
    std::string path;
    std::string expected;  // the echo, or the error text
  };
  // A POST becomes a GET without a body after 301, 302 or 303, but is repeated unchanged after 307
  // or 308. A PUT changes only for 303. Going to the other host drops Authorization even where
  // method and body are kept, while X-Plain still travels. The last two rows expect error texts,
  // as neither an eleventh redirect nor a change to the file scheme is followed.
  const Case cases[] = {
      {http::Method::Post, "/here/301", "GET||Bearer t|p"},
      {http::Method::Post, "/here/302", "GET||Bearer t|p"},
      {http::Method::Post, "/here/303", "GET||Bearer t|p"},
      {http::Method::Put, "/here/303", "GET||Bearer t|p"},
      {http::Method::Put, "/here/302", "PUT|{}|Bearer t|p"},
      {http::Method::Post, "/here/307", "POST|{}|Bearer t|p"},
      {http::Method::Post, "/here/308", "POST|{}|Bearer t|p"},
      {http::Method::Get, "/elsewhere/302", "GET|||p"},
      {http::Method::Post, "/elsewhere/307", "POST|{}||p"},
      {http::Method::Get, "/chain/9", "GET||Bearer t|p"},
      {http::Method::Get, "/chain/10", "Maximum (10) redirects followed"},
      {http::Method::Get, "/file/302", "Protocol \"file\" not supported or disabled in libcurl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Methods other than GET carry "{}", so an empty second field in the echo shows that the
    // redirect dropped the body.
    const std::optional<std::string> body =
        c.method == http::Method::Get ? std::nullopt : std::optional<std::string>("{}");
    auto response = client().send({.method = c.method,
                                   .url = home.url(c.path),
                                   .headers = {{"Authorization", "Bearer t", true}, {"X-Plain", "p"}},
                                   .json_body = body});
    // One column covers both outcomes, so a case that fails unexpectedly shows its error text in
    // the mismatch.
    EXPECT_EQ(response.ok() ? response->body : response.error().text, c.expected);
  }
}

TEST(HttpClient, TimeOutCoversTheWholeRedirectChain) {
  LocalServer server([](httplib::Server& s, LocalServer&) {
    s.Get("/slow-redirect", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(400ms);
      response.set_redirect("/slow-answer", 302);
    });
    s.Get("/slow-answer", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(400ms);
      response.set_content("late", "text/plain");
    });
  });
  // Each hop takes 400 ms, which is under the 600 ms limit, but the two together need 800 ms. A
  // limit that restarted at each redirect would let this request succeed.
  auto response = client(600ms).send(get(server.url("/slow-redirect")));
  // The streamed message is evaluated only if the assertion fails, which is when the response
  // holds a value and can be dereferenced.
  ASSERT_FALSE(response.ok()) << response->body;
  EXPECT_THAT(response.error().text, HasSubstr("timed out"));
}

// Covers both sides of the response head. Without a head the result itself fails; once a head has
// arrived the result succeeds and carries the status, the bytes received so far and a body_error.
TEST(HttpClient, SeparatesFailuresBeforeAndAfterTheResponseHead) {
  LocalServer server([](httplib::Server& s, LocalServer& self) {
    // Nothing is answered before hold(), so the client does not even see a status line.
    s.Get("/silent", [&self](const httplib::Request&, httplib::Response&) { self.hold(); });
    s.Get("/truncated", [](const httplib::Request&, httplib::Response& response) {
      // Promises 100 bytes, writes 3 and then gives up by returning false. That leaves the 97
      // missing bytes named in the expected body_error.
      response.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("abc", 3);
        return false;
      });
    });
    s.Get("/stalled", [&self](const httplib::Request&, httplib::Response& response) {
      // The provider is called again with the number of bytes already sent. At offset 0 it writes
      // "first"; at offset 5 it holds, so the transfer stalls after the head and part of the body.
      response.set_chunked_content_provider("text/plain", [&self](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("first", 5);
        self.hold();
        return false;
      });
    });
  });

  auto refused = client().send(get("http://127.0.0.1:" + std::to_string(closed_port()) + "/"));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().text, HasSubstr("Failed to connect to 127.0.0.1 port"));

  auto silent = client(300ms).send(get(server.url("/silent")));
  ASSERT_FALSE(silent.ok());
  EXPECT_THAT(silent.error().text, HasSubstr("timed out"));

  auto truncated = client().send(get(server.url("/truncated")));
  ASSERT_TRUE(truncated.ok()) << truncated.error().text;
  EXPECT_EQ(truncated->status, 200);
  EXPECT_EQ(truncated->body, "abc");
  EXPECT_EQ(truncated->body_error, "transfer closed with 97 bytes remaining to read");

  // The same 300 ms limit that made the silent request fail outright now leaves a usable result,
  // because the status and five bytes came in before it ran out.
  auto stalled = client(300ms).send(get(server.url("/stalled")));
  ASSERT_TRUE(stalled.ok()) << stalled.error().text;
  EXPECT_EQ(stalled->status, 200);
  EXPECT_EQ(stalled->body, "first");
  ASSERT_TRUE(stalled->body_error.has_value());
  EXPECT_THAT(*stalled->body_error, HasSubstr("timed out"));
}

// A listener whose accept queue is full: new connections get no answer at all.
class UnansweredPort {
 public:
  UnansweredPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind lets the kernel choose a free one.
    // getsockname then writes the chosen port back into this struct, which the fillers use as
    // their destination.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Nothing here calls accept, so connections that complete stay queued. Three attempts are more
    // than a backlog of 0 has room for.
    for (int i = 0; i < 3; ++i) {
      // Non-blocking, because an ordinary connect to a full queue would wait and stall the
      // constructor.
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      // The fillers stay open until the destructor runs, since their connections are what occupies
      // the queue.
      fillers_.push_back(filler);
    }
    std::this_thread::sleep_for(50ms);  // lets the handshakes settle into the queue
  }
  ~UnansweredPort() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST(HttpClient, ConnectTimeoutEndsAnUnansweredConnectionAttempt) {
  UnansweredPort port;
  // The two limits lie far apart, 300 ms for connecting and 60 s in total, so the elapsed time
  // shows which of them ended the attempt.
  auto response = client(60s, 300ms).send(get("http://127.0.0.1:" + std::to_string(port.port()) + "/"));
  ASSERT_FALSE(response.ok());
  // libcurl words it by the phase the limit cut short, which depends on the machine's load.
  std::smatch match;
  // Accepts either wording and captures the elapsed milliseconds. Each alternative has its own
  // group, so just one of the two is set after a match.
  ASSERT_TRUE(std::regex_match(response.error().text, match,
                               std::regex("(?:Failed to connect to 127\\.0\\.0\\.1 port [0-9]+ after ([0-9]+) ms: "
                                          "Timeout was reached|Connection timeout after ([0-9]+) ms)")))
      << response.error().text;
  // Reads the group of whichever wording matched. Staying below 60000 ms rules out the total limit
  // without asking for exact timing on a busy machine.
  EXPECT_LT(std::stoi(match[1].matched ? match[1].str() : match[2].str()), 60000)
      << "the connect limit, not the total one, ended the attempt";
}

TEST(HttpClient, NeverGoesThroughAProxyWhateverTheEnvironmentSays) {
  // Atomic because the server's handler increments it while the test runs on another thread.
  std::atomic<int> proxied{0};
  LocalServer proxy([&proxied](httplib::Server& s, LocalServer&) {
    // Answers before routing takes place, so a request meant for another server is counted without
    // needing a matching route.
    s.set_pre_routing_handler([&proxied](const httplib::Request&, httplib::Response& response) {
      ++proxied;
      response.set_content("from the proxy", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
  });
  LocalServer origin([](httplib::Server& s, LocalServer&) {
    s.Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("direct", "text/plain"); });
  });
  const std::string proxy_url = proxy.url("");
  // An inherited exclusion list that covers the origin's host would let the default transfer below
  // go direct, and its check would fail. Both spellings are overridden for that reason.
  ScopedEnv no_proxy_unset("NO_PROXY", "");
  ScopedEnv no_proxy_lower_unset("no_proxy", "");
  // Lower case matters here: libcurl ignores HTTP_PROXY in capitals, although it accepts both
  // spellings of the other proxy variables.
  ScopedEnv lower("http_proxy", proxy_url);
  ScopedEnv upper("HTTPS_PROXY", proxy_url);
  ScopedEnv all("ALL_PROXY", proxy_url);
  ScopedEnv all_lower("all_proxy", proxy_url);

  // Proof that this environment does divert a default libcurl transfer.
  std::string diverted;
  CURL* plain = curl_easy_init();
  curl_easy_setopt(plain, CURLOPT_URL, origin.url("/").c_str());
  // The unary plus turns the lambda into a plain function pointer. curl_easy_setopt takes variadic
  // arguments and would not convert the closure itself. Returning the full byte count tells
  // libcurl that everything was consumed; a smaller number would abort the transfer.
  curl_easy_setopt(plain, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  });
  curl_easy_setopt(plain, CURLOPT_WRITEDATA, &diverted);
  // The return code is not needed: if the transfer fails, the text compared below does not match
  // and the test stops there.
  curl_easy_perform(plain);
  curl_easy_cleanup(plain);
  ASSERT_EQ(diverted, "from the proxy");
  // The control transfer has already been counted, so the counter restarts to record just what the
  // client under test does.
  proxied = 0;

  auto response = client().send(get(origin.url("/")));
  ASSERT_TRUE(response.ok()) << response.error().text;
  EXPECT_EQ(response->body, "direct");
  EXPECT_EQ(proxied.load(), 0);
}

TEST(HttpClient, RefusesWhatCouldInjectHeadersOrReachBeyondTheWeb) {
  // The line break inside the value would end the Authorization header and begin a second one, so
  // the request has to fail with the header's name instead of a connection error.
  auto response = client().send({.method = http::Method::Get,
                                 .url = "http://127.0.0.1:1/",
                                 .headers = {{"Authorization", "Bearer abc\r\nX-Evil: 1", true}},
                                 .json_body = {}});
  ASSERT_FALSE(response.ok());
  // The message names the header without repeating its value, which may be a credential.
  EXPECT_EQ(response.error().text, "invalid header Authorization");

  // The agent is fixed for the life of the client, so it is checked in create, before there is any
  // request.
  auto agent = http::Client::create({.timeout = 1s, .connect_timeout = {}, .user_agent = "a\nb"});
  ASSERT_FALSE(agent.ok());
  EXPECT_EQ(agent.error().text, "invalid user agent");

  // Asks for the file directly; the redirect table above covers reaching the same scheme through a
  // Location header.
  auto local_file = client().send(get("file:///etc/passwd"));
  ASSERT_FALSE(local_file.ok());
  EXPECT_THAT(local_file.error().text, HasSubstr("\"file\" not supported or disabled"));
}

TEST(HttpClient, LogsRequestsWithoutSensitiveHeadersPathsOrQueries) {
  LocalServer server([](httplib::Server& s, LocalServer&) {
    s.Get("/private/path", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  });
  std::ostringstream captured;
  // The logger is looked up by name and shared with other code in the process, so the added sink
  // and the changed level have to be undone.
  auto logger = log::get("util::http");
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  // Appended last, which is why the pop_back below removes exactly this sink.
  logger->sinks().push_back(sink);
  const auto previous_level = logger->level();
  logger->set_level(spdlog::level::debug);

  auto response = client().send({.method = http::Method::Get,
                                 .url = server.url("/private/path?token=tok-in-query"),
                                 .headers = {{"Authorization", "Bearer header-secret", true}, {"X-Trace", "visible"}},
                                 .json_body = {}});

  // Restored before the first ASSERT. An early return would otherwise leave the shared logger with
  // a sink that writes to a destroyed stream.
  logger->set_level(previous_level);
  logger->sinks().pop_back();
  ASSERT_TRUE(response.ok());
  const std::string text = captured.str();
  // The URL is cut down to scheme, host and port. The header marked as sensitive keeps its name
  // but loses its value, while the unmarked one is logged in full.
  EXPECT_THAT(text, HasSubstr("GET " + server.url("") + " [Authorization: (sensitive)] [X-Trace: visible]: 404 Not Found"));
  // One needle for each place a secret could come from: the header value, the query and the path.
  for (const char* hidden : {"header-secret", "tok-in-query", "private"}) EXPECT_THAT(text, Not(HasSubstr(hidden)));
}

// Serves one line every few milliseconds until the client goes away.
void serve_lines(httplib::Server& s) {
  s.Get("/lines", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(10ms);
      // Returning the result of write ends the provider once the client is gone, because a failed
      // write yields false. The 9 is the length of {"up":1} plus its newline.
      return sink.write("{\"up\":1}\n", 9);
    });
  });
}

TEST(HttpStream, HandsChunksOverUntilTheHandlerStops) {
  LocalServer server([](httplib::Server& s, LocalServer&) { serve_lines(s); });
  std::string received;
  auto result = client().stream(get(server.url("/lines")), [&received](std::string_view chunk) {
    received += chunk;
    // Chunk borders need not match line ends, so newlines are counted over the text gathered so
    // far. The third one makes this return false, which stops the stream.
    return std::count(received.begin(), received.end(), '\n') < 3;
  });
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_TRUE(result->stopped);
  EXPECT_EQ(result->response.status, 200);
  // Chunks of a successful stream go to the handler and are not kept a second time in body.
  EXPECT_EQ(result->response.body, "");
  EXPECT_FALSE(result->response.body_error.has_value());
  // Compares just the beginning, since the chunk that brings the third line may already contain
  // more.
  EXPECT_THAT(received, ::testing::StartsWith("{\"up\":1}\n{\"up\":1}\n{\"up\":1}\n"));
}

TEST(HttpStream, StopTokenEndsAStreamWhileThePeerIsSilent) {
  LocalServer server([](httplib::Server& s, LocalServer& self) {
    s.Get("/quiet", [&self](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/json", [&self](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("hello\n", 6);
        self.hold();
        return false;
      });
    });
    s.Get("/headless", [&self](const httplib::Request&, httplib::Response&) { self.hold(); });
  });

  std::stop_source stop;
  std::promise<void> first_chunk;
  // Waits for the first chunk before asking for the stop, so the request falls in the silent
  // period after the head and "hello" have arrived.
  std::thread stopper([&] {
    first_chunk.get_future().wait();
    stop.request_stop();
  });
  bool announced = false;
  // With a 60 s limit and a peer that has gone quiet, no chunk comes along to end the stream. The
  // last argument has to be consulted in between, and it returns false as soon as the stop is
  // requested.
  auto result = client(60s).stream(
      get(server.url("/quiet")),
      [&](std::string_view) {
        // A promise can be fulfilled once; a second set_value would throw if the text came in
        // several chunks.
        if (!announced) first_chunk.set_value();
        announced = true;
        return true;
      },
      [&stop] { return !stop.stop_requested(); });
  // Joined before the assertions, because an early return with a joinable thread would terminate
  // the process.
  stopper.join();
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_TRUE(result->stopped);
  EXPECT_EQ(result->response.status, 200);

  // The callback refuses from the start and no head ever comes. There is no status to return, so
  // this is an error and not a result with stopped set, unlike the case above.
  auto headless = client(60s).stream(get(server.url("/headless")), [](std::string_view) { return true; }, [] { return false; });
  ASSERT_FALSE(headless.ok());
  EXPECT_EQ(headless.error().text, "stopped before a response arrived");
}

TEST(HttpStream, EndsWithThePeerAndCollectsUnsuccessfulBodies) {
  LocalServer server([](httplib::Server& s, LocalServer&) {
    s.Get("/two", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        // The first call writes both lines. The next one, at offset 4, calls done() to finish the
        // chunked body properly, so the client sees a normal end.
        if (offset == 0) return sink.write("a\nb\n", 4);
        sink.done();
        return true;
      });
    });
    s.Get("/busy", [](const httplib::Request&, httplib::Response& response) {
      response.status = 503;
      response.set_content("busy", "text/plain");
    });
  });

  std::string received;
  auto ended = client().stream(get(server.url("/two")), [&received](std::string_view chunk) {
    received += chunk;
    return true;
  });
  ASSERT_TRUE(ended.ok()) << ended.error().text;
  EXPECT_FALSE(ended->stopped);
  EXPECT_FALSE(ended->response.body_error.has_value());
  EXPECT_EQ(received, "a\nb\n");

  bool called = false;
  // The assignment both records the call and returns true. A 503 body must bypass this handler and
  // end up in response.body, where the caller can use it as an error message.
  auto busy = client().stream(get(server.url("/busy")), [&called](std::string_view) { return called = true; });
  ASSERT_TRUE(busy.ok()) << busy.error().text;
  EXPECT_FALSE(called);
  EXPECT_EQ(busy->response.status, 503);
  EXPECT_EQ(busy->response.body, "busy");
}

}  // namespace
}  // namespace quorvel
