/*
 * Drives the headless program over loopback HTTP and checks its replies, its event stream and its
 * exit. The fixture's start() brings up a backend on a temporary data directory; post() then sends
 * a command to /invoke/ and returns the status with the JSON reply, where ok tells a value from an
 * error. Tests must call start() first, because post(), port_ and child_ depend on the backend it
 * creates. The last test launches the program directly, since there it is expected to refuse and
 * exit.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/headless_backend.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using nlohmann::json;
using testing::ChildProcess;
using testing::HeadlessBackend;
using testing::TempDir;

const std::string kToken = HeadlessBackend::kToken;
const std::filesystem::path kProgram = std::filesystem::path(QUORVEL_BIN_DIR) / "quorvel";

class HeadlessBridge : public ::testing::Test {
 protected:
  // A failed ASSERT_TRUE returns from start() only, not from the test that called it, and then
  // port_ stays 0 and child_ null.
  void start(const std::vector<std::string>& args = {}) {
    backend_ = std::make_unique<HeadlessBackend>(data_.path(), args);
    ASSERT_TRUE(backend_->up());
    port_ = backend_->port();
    child_ = &backend_->child();
  }

  static httplib::Headers headers(const std::string& origin = "") { return HeadlessBackend::headers(origin); }

  std::pair<int, json> post(const std::string& path, const std::string& body, const httplib::Headers& h) {
    return backend_->post(path, body, h);
  }

  // Declared before backend_ and so destroyed after it: the directory outlasts the backend that
  // works in it.
  TempDir data_;
  std::unique_ptr<HeadlessBackend> backend_;
  int port_ = 0;
  ChildProcess* child_ = nullptr;
};

TEST_F(HeadlessBridge, InvokesCommandsWithTheToken) {
  start();
  EXPECT_EQ(post("/invoke/get_update_platform", "", headers()).second, (json{{"ok", true}, {"value", "unsupported"}}));
  const auto [status, reply] = post("/invoke/get_app_config", "{}", headers("http://127.0.0.1:5173"));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(reply["value"]["httpPort"], 4780);

  EXPECT_EQ(post("/invoke/handle_window_event", R"({"event":"bogus"})", headers()).second,
            (json{{"ok", false}, {"error", "unknown window event: bogus"}}));
  const auto unknown = post("/invoke/no_such_command", "{}", headers()).second;
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["error"], "command no_such_command not found");
  const auto bad_type = post("/invoke/set_auto_connect", R"({"enabled":"yes"})", headers()).second;
  EXPECT_EQ(bad_type["ok"], false);
  EXPECT_THAT(bad_type["error"].get<std::string>(), HasSubstr("expected a boolean"));
}

TEST_F(HeadlessBridge, RefusesRequestsWithoutTokenFromForeignOriginsOrWithBadJson) {
  start();
  const auto settings = data_.path() / "data" / "tessaly-configs" / "configs.json";
  struct Case {
    const char* name;
    httplib::Headers headers;
    const char* body;
    int status;
  };
  // The wrong token drops the first character and appends one, so its length stays right and only
  // the content differs. The lookalike origin begins with the loopback address, which a prefix
  // comparison would accept. The malformed body comes with valid headers, so the 400 has to come
  // from parsing.
  const Case cases[] = {
      {"no token", {}, R"({"enabled":true})", 401},
      {"wrong token", {{"Authorization", "Bearer " + kToken.substr(1) + "x"}}, R"({"enabled":true})", 401},
      {"foreign origin", headers("https://evil.example"), R"({"enabled":true})", 403},
      {"lookalike origin", headers("http://127.0.0.1.evil.example"), R"({"enabled":true})", 403},
      {"malformed json", headers(), R"({"enabled":tru)", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [status, reply] = post("/invoke/set_auto_connect", c.body, c.headers);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_FALSE(reply["error"].get<std::string>().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(settings)) << "no refused request changed anything";
}

TEST_F(HeadlessBridge, StreamsEventsToPages) {
  start();
  // Written by the reader thread without a lock, so the test may read it only after join();
  // reader_done is what tells the loop below to stop.
  std::string received;
  std::atomic<bool> reader_done{false};
  std::thread reader([&] {
    httplib::Client events("127.0.0.1", port_);
    events.set_read_timeout(10, 0);
    // Returning false cancels the otherwise open-ended request. The search covers all the
    // collected text, because a chunk may end in the middle of the event name.
    events.Get("/events", headers(), [&](const char* data, std::size_t length) {
      received.append(data, length);
      return received.find("event: connection-changed") == std::string::npos;
    });
    reader_done = true;
  });
  // Keep causing the event until the reader has seen it: the stream may open after the first one.
  for (int i = 0; i < 100 && !reader_done; ++i) {
    post("/invoke/set_auto_connect", R"({"enabled":true})", headers());
    std::this_thread::sleep_for(50ms);
  }
  reader.join();
  EXPECT_THAT(received, HasSubstr("event: connection-changed\ndata: false\n\n"));
}

TEST_F(HeadlessBridge, AutostartStartsHiddenAndSaysSo) {
  start({"--autostart"});
  child_->signal(SIGTERM);
  EXPECT_EQ(child_->wait(), 0) << "a termination signal runs the normal exit";
  EXPECT_THAT(child_->stderr_text(), HasSubstr("launched via autostart, window hidden"));
}

TEST(HeadlessStart, RefusesABridgeWithoutAStrongToken) {
  TempDir data;
  // The second token has 11 characters, short of the required 32.
  for (const std::string token : {"", "short-token"}) {
    ChildProcess child(kProgram, {"--headless", "--dev-bridge", "0"},
                       {"QUORVEL_DATA_DIR=" + data.path().string(), "QUORVEL_BRIDGE_TOKEN=" + token},
                       data.path() / "stderr.log");
    EXPECT_EQ(child.wait(), 2);
    EXPECT_THAT(child.stderr_text(), HasSubstr("QUORVEL_BRIDGE_TOKEN of at least 32 characters"));
  }
}

}  // namespace
}  // namespace quorvel
