// Runs the stand-in core on the fixed ports 4780, 4781 and 4788.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/app_state.h"
#include "core/controller_client.h"
#include "session/controller_commands.h"
#include "support/child_process.h"
#include "support/test_app.h"
#include "util/files.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;
using nlohmann::json;
using testing::ChildProcess;
using testing::TestApp;

// This text reaches the core through the file config_yaml() writes. No test hands it to the
// application state itself, so a controller call that succeeds shows the application holds the
// same secret as the file.
constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";

// The path starts from the running test program, not the working folder. A test at /b/tests/x
// gives /b/tests/../bin/resources/binaries/mihomo.
std::filesystem::path core_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "bin" / "resources" / "binaries" /
         "mihomo";
}

// `extra_group_member` is pasted raw into the group's list, so it must bring its own comma: ",
// nowhere" gives [node, DIRECT, nowhere]. Mode and rules send traffic direct, so the node on port
// 1 need not exist.
std::string config_yaml(const std::string& node, const std::string& extra_group_member = "") {
  return "port: 4780\n"
         "socks-port: 4781\n"
         "allow-lan: false\n"
         "mode: direct\n"
         "log-level: info\n"
         "external-controller: 127.0.0.1:4788\n"
         "secret: \"" + std::string(kSecret) + "\"\n"
         "proxies:\n"
         "  - {name: \"" + node + "\", type: socks5, server: 127.0.0.1, port: 1}\n"
         "proxy-groups:\n"
         "  - {name: Proxy, type: select, proxies: [\"" + node + "\", DIRECT" + extra_group_member + "]}\n"
         "rules:\n"
         "  - MATCH,DIRECT\n";
}

// A TCP socket with a receive timeout, so a broken expectation fails instead of hanging.
class Socket {
 public:
  // A failed connect does not throw; the outcome waits in connected(), which a test must assert
  // before it sends.
  explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Five seconds and no microseconds. When they run out recv returns -1, which receive() turns
    // into empty text and closed_by_peer() into false.
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Socket() { ::close(fd_); }

  bool connected() const { return connected_; }
  bool send(const std::string& text) const {
    // MSG_NOSIGNAL makes a write to a closed connection return an error where SIGPIPE would end
    // the whole test program. A partial send counts as failure.
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  std::string receive() const {
    char buffer[512];
    // A single read of up to 512 bytes, which may be just part of a reply; callers should compare
    // no more than its beginning. A timeout, an error and a closed connection all give empty text.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  // True when the peer ended the connection (rather than the wait timing out).
  bool closed_by_peer() const {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, 0);
    // Zero is an orderly close and ECONNRESET an abrupt one. A byte still waiting to be read gives
    // 1, hence false, and is consumed by the check.
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A listener whose connections the kernel completes without anyone accepting them.
class QuietListener {
 public:
  // The zeroed address leaves the port at 0, so the kernel picks a free one at bind, and
  // getsockname then tells which.
  QuietListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    // Goes in as the size of the buffer and comes back as the size of the address written.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~QuietListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

struct CommandCall {
  const char* command;
  json args;
  const char* context;  // how its errors begin
};

// Holds an application with the controller commands registered, but no core until a test calls
// start_core(). `core_` is declared after `t_` and so destroyed before it, while the application
// that owns the core's data folder still exists.
class ControllerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_path_ = t_.data_dir() / "clash-configs" / "config.yaml";
    // The file is in place before setup() runs. The node's name is not ASCII, so the tests also
    // notice text damaged on its way through a command.
    write(config_path_, config_yaml("🇭🇰 香港 01"));
    ASSERT_TRUE(t_.setup().ok());
    register_controller_commands(t_.context());
  }

  static void write(const std::filesystem::path& path, const std::string& text) {
    ASSERT_TRUE(files::create_dirs(path.parent_path()).ok());
    ASSERT_TRUE(files::write_atomic(path, text).ok());
  }

  // Returns once the controller answers /version with the application's own secret. A failing
  // ASSERT leaves just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
  // test as well.
  void start_core() {
    ASSERT_TRUE(std::filesystem::exists(core_program())) << "stand-in core not built at " << core_program();
    core_ = std::make_unique<ChildProcess>(
        core_program(), std::vector<std::string>{"-d", t_.data_dir().string(), "-f", config_path_.string()},
        std::vector<std::string>{}, t_.data_dir() / "core.stderr");
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Each round looks at the process before the clock, so a core that exits early fails at once
    // with its stderr instead of using up the 15 seconds.
    while (!clash_get(t_.controller(), "/version").ok()) {
      ASSERT_TRUE(core_->running()) << core_->stderr_text();
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the core's controller never answered";
      std::this_thread::sleep_for(50ms);
    }
  }

  // The command's answer exactly as the page receives it.
  std::pair<bool, std::string> raw(const std::string& command, const json& args = json::object()) {
    // The callback refers to this local promise, so raw() has to stay here until the answer is in;
    // get() does that waiting, without a time limit.
    std::promise<std::pair<bool, std::string>> answer;
    t_.app().invoke(command, args.dump(), [&answer](bool ok, std::string payload) {
      answer.set_value({ok, std::move(payload)});
    });
    return answer.get_future().get();
  }

  // Asks the controller directly, past the command under test, to get the text to compare with. A
  // failed request is recorded and gives empty text, so the test goes on.
  std::string controller_text(const std::string& path) {
    auto text = clash_get_text(t_.controller(), path);
    EXPECT_TRUE(text.ok()) << text.error().text;
    return text ? *text : std::string();
  }

  // Every command with valid arguments, and how its errors begin.
  std::vector<CommandCall> every_command() const {
    // The arguments are valid so that the errors come from the controller call and not from
    // argument checks. The last row names the fixture's own configuration file.
    return {
        {"set_allow_lan", {{"enabled", true}}, "PATCH /configs allow-lan"},
        {"close_all_connections", json::object(), "DELETE /connections"},
        {"get_clash_config", json::object(), "GET /configs"},
        {"get_proxies", json::object(), "GET /proxies"},
        {"get_clash_version", json::object(), "GET /version"},
        {"reload_clash_config", {{"path", config_path_.string()}}, "PUT /configs?force=true"},
    };
  }

  // A settings file that cannot be read counts as an empty object, so contains() is simply false
  // before anything has been saved.
  json settings() {
    auto text = files::read_file(t_.app().state().configs_json_path());
    return text ? json::parse(*text) : json::object();
  }

  TestApp t_;
  std::filesystem::path config_path_;
  std::unique_ptr<ChildProcess> core_;
};

TEST_F(ControllerCommandsTest, ReadingCommandsPassTheControllersAnswersThroughUnchanged) {
  ASSERT_NO_FATAL_FAILURE(start_core());
  for (const auto& [command, path] : {std::pair{"get_clash_config", "/configs"}, {"get_proxies", "/proxies"}}) {
    const auto [ok, payload] = raw(command);
    ASSERT_TRUE(ok) << payload;
    // Compares text, not parsed JSON, so a command that reordered keys or escaped the node's name
    // differently would fail.
    EXPECT_EQ(payload, controller_text(path)) << command;
  }
  EXPECT_TRUE(json::parse(raw("get_proxies").second)["proxies"].contains("🇭🇰 香港 01"));

  const auto version = t_.invoke("get_clash_version");
  ASSERT_TRUE(version.ok) << version.value;
  // Unlike the other two, this command answers with the "version" member alone, not the
  // controller's whole object.
  EXPECT_EQ(version.value, json::parse(controller_text("/version"))["version"]);
}

TEST_F(ControllerCommandsTest, SetAllowLanChangesTheRunningCoreAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(start_core());
  const std::string file_before = *files::read_file(config_path_);
  // The file says false, so starting with true makes both rounds a real change in the core.
  for (const bool enabled : {true, false}) {
    const auto changed = t_.invoke("set_allow_lan", {{"enabled", enabled}});
    ASSERT_TRUE(changed.ok) << changed.value;
    EXPECT_TRUE(changed.value.is_null());
    EXPECT_EQ(json::parse(raw("get_clash_config").second)["allow-lan"], enabled);
  }
  EXPECT_EQ(*files::read_file(config_path_), file_before);
  EXPECT_FALSE(settings().contains("allow-lan"));
}

TEST_F(ControllerCommandsTest, CloseAllConnectionsEndsTheTunnelsTheCoreCarries) {
  ASSERT_NO_FATAL_FAILURE(start_core());
  QuietListener destination;
  Socket tunnel(4780);
  ASSERT_TRUE(tunnel.connected());
  const std::string target = "127.0.0.1:" + std::to_string(destination.port());
  // The HTTP port opens a tunnel to the listener. The handshake needs no accept, so the core can
  // answer 200 and then carries exactly one connection, which the next checks count.
  ASSERT_TRUE(tunnel.send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
  ASSERT_THAT(tunnel.receive(), StartsWith("HTTP/1.1 200"));
  ASSERT_EQ(clash_get(t_.controller(), "/connections")->at("connections").size(), 1u);

  const auto closed = t_.invoke("close_all_connections");
  ASSERT_TRUE(closed.ok) << closed.value;
  EXPECT_TRUE(closed.value.is_null());
  EXPECT_TRUE(tunnel.closed_by_peer());
  EXPECT_EQ(clash_get(t_.controller(), "/connections")->at("connections").size(), 0u);
}

TEST_F(ControllerCommandsTest, ReloadLoadsAnotherFileAndRemembersItAsTheCurrentProfile) {
  ASSERT_NO_FATAL_FAILURE(start_core());
  const auto other = t_.data_dir() / "clash-configs" / "other.yaml";
  write(other, config_yaml("🇯🇵 東京 02"));

  const auto reloaded = t_.invoke("reload_clash_config", {{"path", other.string()}});
  ASSERT_TRUE(reloaded.ok) << reloaded.value;
  EXPECT_TRUE(reloaded.value.is_null());
  const json proxies = json::parse(raw("get_proxies").second)["proxies"];
  EXPECT_TRUE(proxies.contains("🇯🇵 東京 02"));
  // The first node must be gone: a reload replaces the configuration and does not merge the two.
  EXPECT_FALSE(proxies.contains("🇭🇰 香港 01"));
  EXPECT_EQ(settings()["currentProfile"], other.string());
}

TEST_F(ControllerCommandsTest, ReloadRefusedByTheCoreKeepsTheOldFileAndTheSettings) {
  ASSERT_NO_FATAL_FAILURE(start_core());
  const auto broken = t_.data_dir() / "clash-configs" / "broken.yaml";
  // Makes the group list a member that no proxy defines, which the core rejects with 400.
  write(broken, config_yaml("🇯🇵 東京 02", ", nowhere"));

  const auto refused = t_.invoke("reload_clash_config", {{"path", broken.string()}});
  ASSERT_FALSE(refused.ok);
  EXPECT_THAT(refused.value.get<std::string>(), StartsWith("PUT /configs?force=true: 400 Bad Request {\"message\":"));
  EXPECT_TRUE(json::parse(raw("get_proxies").second)["proxies"].contains("🇭🇰 香港 01"));
  // The path is remembered after the core has accepted the file, so a refusal leaves no trace in
  // the settings.
  EXPECT_FALSE(settings().contains("currentProfile"));
}

TEST_F(ControllerCommandsTest, AWrongSecretGivesEachCommandsUnauthorizedError) {
  ASSERT_NO_FATAL_FAILURE(start_core());
  // Changes the application's copy alone; the running core keeps the one from its file. It has to
  // come after start_core(), whose polling needs the right secret.
  t_.app().state().controller_secret.set("not-the-secret");
  for (const auto& call : every_command()) {
    const auto answer = t_.invoke(call.command, call.args);
    ASSERT_FALSE(answer.ok) << call.command;
    // The whole text is compared: for get_proxies it is GET /proxies: 401 Unauthorized
    // {"message":"Unauthorized"}.
    EXPECT_EQ(answer.value, std::string(call.context) + ": 401 Unauthorized {\"message\":\"Unauthorized\"}");
  }
}

TEST_F(ControllerCommandsTest, WithoutACoreEachCommandReportsTheRefusedConnection) {
  // No start_core() here, so nothing listens on port 4788 and each call fails while connecting,
  // before secret or arguments matter to a core.
  for (const auto& call : every_command()) {
    const auto answer = t_.invoke(call.command, call.args);
    ASSERT_FALSE(answer.ok) << call.command;
    EXPECT_THAT(answer.value.get<std::string>(),
                StartsWith(std::string(call.context) + ": Failed to connect to 127.0.0.1 port 4788"));
  }
  EXPECT_FALSE(settings().contains("currentProfile"));
}

}  // namespace
}  // namespace quorvel
