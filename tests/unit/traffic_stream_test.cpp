/*
 * Runs a traffic stream reader against a local HTTP server and checks what it passes to its
 * display callback. Reader owns the stream and its runtime and appends each shown value to a list
 * under a mutex; the tests poll copies of that list with eventually(), because samples come in
 * while the test thread is looking. The server handlers play good and bad peers, and atomics carry
 * what they saw back to the test. Each test declares its server before its reader, so the reader
 * stops first.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/eventually.h"
#include "support/local_server.h"
#include "tray/traffic_stream.h"

namespace quorvel::tray {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

constexpr TrafficStream::Timing kQuick{.idle_check = 100ms, .retry = 100ms, .stale = 400ms};

// Sends `line` again every 50 ms for as long as the client listens.
void repeat(httplib::Response& response, std::string line) {
  // The provider runs after this function has returned, so it holds its own copy of `line`. A
  // failed write ends the response once the client has gone.
  response.set_chunked_content_provider("application/json", [line](size_t, httplib::DataSink& sink) {
    std::this_thread::sleep_for(50ms);
    return sink.write(line.data(), line.size());
  });
}

// A stream reader against `server`, recording what it shows.
class Reader {
 public:
  explicit Reader(int port)
      : stream_(runtime_,
                {.target = [port] { return ControllerTarget{"http://127.0.0.1:" + std::to_string(port), "s3cret"}; },
                 .wanted = [this] { return wanted.load(); }},
                [this](const std::optional<TrafficSample>& sample) {
                  std::lock_guard lock(mutex_);
                  shown_.push_back(sample);
                },
                kQuick) {
    stream_.start();
  }
  // The stream stops before its runtime shuts down, and the wait of up to 5 s lets running work
  // finish before the mutex and the list are destroyed.
  ~Reader() {
    stream_.stop();
    runtime_.shutdown();
    runtime_.wait_idle(5s);
  }

  std::vector<std::optional<TrafficSample>> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  bool showed(const std::optional<TrafficSample>& sample) {
    const auto all = shown();
    return std::find(all.begin(), all.end(), sample) != all.end();
  }
  void wake() { stream_.wake(); }

  std::atomic<bool> wanted{true};

 private:
  Runtime runtime_;
  std::mutex mutex_;
  std::vector<std::optional<TrafficSample>> shown_;
  // Declared last, so it is built after the runtime, mutex and list that its callback uses, and
  // destroyed before them.
  TrafficStream stream_;
};

TEST(TrafficStream, ShowsEverySampleInOrderWithTheSecretSent) {
  std::atomic<bool> authorised{false};
  LocalServer server([&](httplib::Server& s, LocalServer& self) {
    s.Get("/traffic", [&](const httplib::Request& request, httplib::Response& response) {
      authorised = request.get_header_value("Authorization") == "Bearer s3cret";
      response.set_chunked_content_provider("application/json", [&self](size_t offset, httplib::DataSink& sink) {
        // `offset` counts the bytes already sent. The first call, at 0, writes both samples; the
        // next one ends the response by returning false.
        if (offset > 0) {
          self.hold();
          return false;
        }
        // These 11 bytes stop inside the key "down", and the pause below lets them travel alone,
        // so the reader has to join two chunks into one line.
        sink.write("{\"up\":1,\"do", 11);
        std::this_thread::sleep_for(30ms);
        const std::string rest = "wn\":2}\n\n{\"up\":3,\"down\":4}\n";
        return sink.write(rest.data(), rest.size());
      });
    });
  });
  Reader reader(server.port());
  ASSERT_TRUE(eventually([&] { return reader.shown().size() >= 2; }, 5s));
  const auto shown = reader.shown();
  EXPECT_EQ(shown[0], (TrafficSample{1, 2}));
  EXPECT_EQ(shown[1], (TrafficSample{3, 4}));
  EXPECT_TRUE(authorised);
}

struct BadPeer {
  const char* name;
  std::function<void(httplib::Response&, LocalServer&)> answer;
};

void PrintTo(const BadPeer& peer, std::ostream* out) { *out << peer.name; }

class TrafficStreamFault : public ::testing::TestWithParam<BadPeer> {};

// Whatever the peer does wrong, the rates read zero and the stream is opened again.
TEST_P(TrafficStreamFault, ShowsZeroAndReconnects) {
  std::atomic<int> requests{0};
  LocalServer server([&](httplib::Server& s, LocalServer& self) {
    s.Get("/traffic", [&](const httplib::Request&, httplib::Response& response) {
      ++requests;
      GetParam().answer(response, self);
    });
  });
  Reader reader(server.port());
  // A second request proves the reconnect; the zero sample alone could come from a stream that has
  // given up.
  EXPECT_TRUE(eventually([&] { return reader.showed(TrafficSample{0, 0}) && requests >= 2; }, 10s))
      << "requests: " << requests;
  EXPECT_FALSE(reader.showed(std::nullopt)) << "zero rates, not an empty title";
}

INSTANTIATE_TEST_SUITE_P(
    Peers, TrafficStreamFault,
    ::testing::Values(
        BadPeer{"SilentAfterTheHead",
                [](httplib::Response& response, LocalServer& self) {
                  response.set_chunked_content_provider("application/json", [&self](size_t, httplib::DataSink&) {
                    self.hold();
                    return false;
                  });
                }},
        BadPeer{"GarbageLines", [](httplib::Response& response, LocalServer&) { repeat(response, "\xff garbage\n"); }},
        BadPeer{"HugeNumbers",
                [](httplib::Response& response, LocalServer&) { repeat(response, "{\"up\":1e300,\"down\":1}\n"); }},
        BadPeer{"ALineThatNeverEnds", [](httplib::Response& response, LocalServer&) { repeat(response, "{\"up\":1"); }},
        BadPeer{"ServerError",
                [](httplib::Response& response, LocalServer&) { response.status = 500; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrafficStream, NoLongerWantedEndsTheStreamAndClearsTheRates) {
  std::atomic<int> requests{0};
  LocalServer server([&](httplib::Server& s, LocalServer&) {
    s.Get("/traffic", [&](const httplib::Request&, httplib::Response& response) {
      ++requests;
      repeat(response, "{\"up\":5,\"down\":6}\n");
    });
  });
  Reader reader(server.port());
  ASSERT_TRUE(eventually([&] { return reader.showed(TrafficSample{5, 6}); }, 5s));
  reader.wanted = false;
  ASSERT_TRUE(eventually([&] { return reader.showed(std::nullopt); }, 5s));
  // Both counts are taken after the clear. The 500 ms pause then spans five `idle_check` and five
  // `retry` periods of 100 ms, time enough for an unwanted reconnect to show up.
  const auto count = requests.load();
  const auto shown = reader.shown().size();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(requests, count) << "no new stream while unwanted";
  EXPECT_EQ(reader.shown().size(), shown) << "nothing shown after the clear";

  reader.wanted = true;
  reader.wake();
  // {5, 6} is already in the list from the first stream, so only the last entry can show that
  // samples flow again.
  EXPECT_TRUE(eventually([&] { return requests > count && reader.shown().back() == TrafficSample{5, 6}; }, 5s));
}

}  // namespace
}  // namespace quorvel::tray
