/*
 * Pushes real bytes through the core's HTTP, SOCKS5 and mixed listeners to local servers, then
 * checks both the bytes that return and what the controller reports about them. Each test starts
 * its servers before its core, so the core is torn down first. Traffic figures are collected by a
 * background reader of /traffic, which is created after the core and therefore stops before it.
 * The tunnel tests speak the proxy protocols by hand over plain connections, reading exact byte
 * counts so that handshake and payload don't mix.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"

namespace standin_test {
namespace {

// Reads /traffic in the background and sums what it reports.
class TrafficStream {
 public:
  // The Get call blocks for as long as the stream lasts, so it runs on its own thread with its own
  // client. The callback runs for each chunk received, and returning false from it ends the
  // request.
  explicit TrafficStream(uint16_t controller_port)
      : thread_([this, controller_port] {
          const auto client = controller_client(controller_port);
          client->Get("/traffic", [this](const char* data, size_t size) {
            const std::lock_guard lock(mutex_);
            buffer_.append(data, size);
            // Chunks need not end where lines do. Complete lines are parsed and removed with their
            // newline, and a partial tail waits in buffer_ for the next chunk. For example, a
            // chunk holding one full line and the start of another adds one sample and keeps that
            // start.
            for (size_t end; (end = buffer_.find('\n')) != std::string::npos; buffer_.erase(0, end + 1)) {
              samples_.push_back(nlohmann::json::parse(buffer_.substr(0, end)));
            }
            return !stop_;
          });
        }) {}

  // The flag is looked at only when a chunk arrives, so join can wait until the next sample, about
  // a second. Leaving out the join would terminate the program, since a std::thread must not be
  // destroyed while joinable.
  ~TrafficStream() {
    stop_ = true;
    thread_.join();
  }

  size_t samples() const {
    const std::lock_guard lock(mutex_);
    return samples_.size();
  }

  // Adds up the samples because each one is taken as the bytes since the one before, not as a
  // running total. The direction is the JSON key, "up" or "down".
  uint64_t total(const char* direction) const {
    const std::lock_guard lock(mutex_);
    uint64_t sum = 0;
    for (const auto& sample : samples_) sum += sample[direction].get<uint64_t>();
    return sum;
  }

 private:
  // Atomic because the destructor sets it without taking mutex_.
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string buffer_;
  std::vector<nlohmann::json> samples_;
  // Has to remain the last member: the thread starts during construction and uses the flag, mutex,
  // buffer and samples at once, so they must exist already.
  std::thread thread_;
};

std::string socks5_connect_request(const std::string& address_type, const std::string& host, uint16_t port) {
  // Version 5, command CONNECT and the reserved zero byte. The brace list is needed because a
  // string built from a literal would end at that zero.
  std::string request{0x05, 0x01, 0x00};
  if (address_type == "ipv4") {
    request += '\x01';
    in_addr address{};
    ::inet_pton(AF_INET, host.c_str(), &address);
    // inet_pton writes the address in network byte order, so its bytes go out as they are.
    request.append(reinterpret_cast<const char*>(&address), 4);
  } else if (address_type == "ipv6") {
    request += '\x04';
    in6_addr address{};
    ::inet_pton(AF_INET6, host.c_str(), &address);
    request.append(reinterpret_cast<const char*>(&address), 16);
  } else {
    request += '\x03';
    // A domain is sent with a one-byte length in front, which limits the host to 255 characters:
    // "localhost" becomes 3, 9 and then its nine letters.
    request += static_cast<char>(host.size());
    request += host;
  }
  // The port goes out high byte first, so 8080 (0x1f90) is sent as 0x1f, 0x90.
  request += static_cast<char>(port >> 8);
  request += static_cast<char>(port & 0xff);
  return request;
}

TEST(Forwarding, BytesThroughTheHttpListenerShowUpInTraffic) {
  HttpOrigin origin;
  RunningCore core("proxies: []\n");
  TrafficStream traffic(core.ports().controller);
  // Waiting for a first sample makes sure the stream is open before the transfer, so its bytes
  // can't pass unseen.
  ASSERT_TRUE(wait_until([&] { return traffic.samples() >= 1; }, 3s));

  constexpr size_t kBodySize = 3'000'000;
  Connection client("127.0.0.1", core.ports().http);
  const std::string target = "127.0.0.1:" + std::to_string(origin.port());
  ASSERT_TRUE(client.send("GET http://" + target + "/bytes/" + std::to_string(kBodySize) +
                          " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Connection: keep-alive\r\n\r\n"));
  // The extra 4096 bytes leave room for the status line and headers in front of the body.
  const std::string response = client.receive(kBodySize + 4096);
  ASSERT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response.substr(0, 200);
  const std::string body = response.substr(response.find("\r\n\r\n") + 4);
  EXPECT_EQ(body, std::string(kBodySize, 'x'));

  // The counters reach the stream with the next sample, hence the polling. The comparison is "at
  // least" because headers may be counted as well.
  EXPECT_TRUE(wait_until([&] { return traffic.total("down") >= kBodySize; }, 5s)) << traffic.total("down");
  EXPECT_GT(traffic.total("up"), 0u);
}

TEST(Forwarding, TrafficStreamsOneSampleASecond) {
  RunningCore core("proxies: []\n");
  TrafficStream traffic(core.ports().controller);
  ASSERT_TRUE(wait_until([&] { return traffic.samples() >= 3; }, 5s));
  // The stream being read here is itself served by the core, yet both sums stay 0: controller
  // traffic is not counted as forwarded traffic.
  EXPECT_EQ(traffic.total("up"), 0u);
  EXPECT_EQ(traffic.total("down"), 0u);
}

TEST(Forwarding, Socks5ConnectReachesTheTargetForEveryAddressType) {
  EchoServer echo_v4;
  EchoServer echo_v6("::1");
  const uint16_t mixed_port = free_port();
  const uint16_t closed_port = free_port();
  RunningCore core("mixed-port: " + std::to_string(mixed_port) + "\nproxies: []\n");

  struct Case {
    const char* label;
    uint16_t listener;
    std::string address_type;
    std::string host;
    uint16_t port;
    char reply_code;
  };
  // Reply code 0x05 is SOCKS5 for "connection refused", which is what the closed port has to
  // produce. The other cases must reach an echo server.
  const std::vector<Case> cases = {
      {"IPv4", core.ports().socks, "ipv4", "127.0.0.1", echo_v4.port(), 0x00},
      {"domain", core.ports().socks, "domain", "localhost", echo_v4.port(), 0x00},
      {"IPv6", core.ports().socks, "ipv6", "::1", echo_v6.port(), 0x00},
      {"mixed port", mixed_port, "ipv4", "127.0.0.1", echo_v4.port(), 0x00},
      {"closed target", core.ports().socks, "ipv4", "127.0.0.1", closed_port, 0x05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Connection client("127.0.0.1", c.listener);
    // The greeting offers a single method, 0x00 for no authentication, and the two-byte answer has
    // to select it.
    ASSERT_TRUE(client.send(std::string{0x05, 0x01, 0x00}));
    EXPECT_EQ(client.receive(2), (std::string{0x05, 0x00}));
    ASSERT_TRUE(client.send(socks5_connect_request(c.address_type, c.host, c.port)));
    // Four header bytes, a four-byte IPv4 address and a two-byte port make 10. The same length is
    // expected for IPv6, domain and refused targets, whatever the request's address type.
    const std::string reply = client.receive(10);
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(reply[1], c.reply_code);
    if (c.reply_code != 0x00) continue;
    ASSERT_TRUE(client.send("hello through socks"));
    EXPECT_EQ(client.receive(19), "hello through socks");
  }
}

TEST(Forwarding, HttpConnectWorksOnTheHttpAndMixedPorts) {
  EchoServer echo;
  const uint16_t mixed_port = free_port();
  RunningCore core("mixed-port: " + std::to_string(mixed_port) + "\nproxies: []\n");
  for (const uint16_t listener : {core.ports().http, mixed_port}) {
    SCOPED_TRACE(listener);
    Connection client("127.0.0.1", listener);
    const std::string target = "127.0.0.1:" + std::to_string(echo.port());
    ASSERT_TRUE(client.send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    // The expected answer is exactly 39 bytes long, so the next read starts with tunnelled data.
    EXPECT_EQ(client.receive(39), "HTTP/1.1 200 Connection established\r\n\r\n");
    ASSERT_TRUE(client.send("ping"));
    EXPECT_EQ(client.receive(4), "ping");
  }
}

// An HTTP CONNECT tunnel through the core to `target_port`, checked with one round trip.
std::unique_ptr<Connection> open_tunnel(uint16_t proxy_port, uint16_t target_port) {
  // Uses EXPECT throughout, since the ASSERT macros need a function returning void. The caller has
  // to hold on to the returned connection to keep the tunnel open.
  auto client = std::make_unique<Connection>("127.0.0.1", proxy_port);
  const std::string target = "127.0.0.1:" + std::to_string(target_port);
  EXPECT_TRUE(client->send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
  EXPECT_EQ(client->receive(39), "HTTP/1.1 200 Connection established\r\n\r\n");
  EXPECT_TRUE(client->send("ping"));
  EXPECT_EQ(client->receive(4), "ping");
  return client;
}

TEST(Forwarding, ConnectionsAreListedAndClosedOnRequest) {
  EchoServer echo;
  RunningCore core("proxies: []\n");
  const auto first = open_tunnel(core.ports().http, echo.port());
  const auto second = open_tunnel(core.ports().http, echo.port());

  const auto listed = json_of(core.api().Get("/connections"));
  ASSERT_EQ(listed["connections"].size(), 2u) << listed;
  const auto& connections = listed["connections"];
  // Entries are matched by the client's own port, so the test doesn't depend on the order of the
  // list.
  const auto first_entry = std::find_if(connections.begin(), connections.end(), [&](const nlohmann::json& entry) {
    return entry["metadata"]["sourcePort"] == std::to_string(first->local_port());
  });
  ASSERT_NE(first_entry, connections.end()) << listed;
  const auto& connection = *first_entry;
  EXPECT_EQ(connection["metadata"]["type"], "HTTPS");
  EXPECT_EQ(connection["metadata"]["sourceIP"], "127.0.0.1");
  EXPECT_EQ(connection["metadata"]["destinationIP"], "127.0.0.1");
  EXPECT_EQ(connection["metadata"]["destinationPort"], std::to_string(echo.port()));
  // Only the four bytes of "ping" count in each direction; the CONNECT request and its answer are
  // left out. Two tunnels therefore add up to an upload total of at least 8.
  EXPECT_EQ(connection["upload"], 4);
  EXPECT_EQ(connection["download"], 4);
  EXPECT_EQ(connection["chains"], nlohmann::json({"DIRECT"}));
  EXPECT_GE(listed["uploadTotal"].get<int>(), 8);

  // One by id: the other tunnel keeps working.
  ASSERT_EQ(core.api().Delete("/connections/" + connection["id"].get<std::string>())->status, 204);
  EXPECT_TRUE(first->closed_by_peer(2s));
  ASSERT_TRUE(second->send("pong"));
  EXPECT_EQ(second->receive(4), "pong");
  // Polled because the entry may leave the list slightly after the client sees its connection
  // close.
  EXPECT_TRUE(wait_until([&] { return json_of(core.api().Get("/connections"))["connections"].size() == 1; }, 2s));

  // All at once.
  const auto deleted = core.api().Delete("/connections");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 204);
  EXPECT_TRUE(second->closed_by_peer(2s));
  EXPECT_TRUE(wait_until([&] { return json_of(core.api().Get("/connections"))["connections"].empty(); }, 2s));
}

TEST(Forwarding, UnreachableTargetsGetAnErrorAnswer) {
  RunningCore core("proxies: []\n");
  const std::string target = "127.0.0.1:" + std::to_string(free_port());
  struct Case {
    const char* label;
    std::string request;
    std::string status_line;
  };
  // A proxy request must name its target in the request line. The origin-form case gets 400 even
  // though its Host header holds one, while well-formed requests to a closed port get 502.
  for (const Case& c : std::vector<Case>{
           {"CONNECT to a closed port", "CONNECT " + target + " HTTP/1.1\r\n\r\n", "HTTP/1.1 502"},
           {"GET from a closed port", "GET http://" + target + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 502"},
           {"origin-form request", "GET / HTTP/1.1\r\nHost: " + target + "\r\n\r\n", "HTTP/1.1 400"},
       }) {
    SCOPED_TRACE(c.label);
    Connection client("127.0.0.1", core.ports().http);
    ASSERT_TRUE(client.send(c.request));
    EXPECT_EQ(client.receive(c.status_line.size()), c.status_line);
  }
}

}  // namespace
}  // namespace standin_test
