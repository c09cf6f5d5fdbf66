/*
 * Runs one task that loops in run: it sleeps in short waits while rates are unwanted, otherwise
 * opens a stream, and the way the stream ended decides what is shown and whether to pause first.
 * wake and stop set a flag under mutex_ and notify the condition variable that pause waits on. An
 * open stream does not wait there; it notices a change when its callbacks ask wanted again.
 */
#include "tray/traffic_stream.h"

#include "tray/line_splitter.h"
#include "util/log.h"

namespace quorvel::tray {
namespace {

// A healthy stream is reopened when this request limit ends it.
constexpr std::chrono::seconds kRequestLimit{600};
constexpr TrafficSample kZero{};

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("tray::traffic");
  return instance;
}

}  // namespace

TrafficStream::TrafficStream(Runtime& runtime, Source source, Show show, Timing timing)
    : runtime_(runtime), source_(std::move(source)), show_(std::move(show)), timing_(timing) {}

void TrafficStream::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
  }
  runtime_.spawn([this] { run(); });
}

void TrafficStream::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

void TrafficStream::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool TrafficStream::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

// The lock is released before the source is asked, and after stop the source is not asked at all.
bool TrafficStream::wanted() const { return !stopped() && source_.wanted(); }

bool TrafficStream::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // woken_ stays set until a pause consumes it, so a wake that comes while a stream is open cuts
  // the next pause short instead of being lost.
  changed_.wait_for(lock, duration, [this] { return woken_ || stopped_; });
  woken_ = false;
  return !stopped_;
}

void TrafficStream::run() {
  while (!stopped()) {
    if (!wanted()) {
      pause(timing_.idle_check);
      continue;
    }
    switch (read_stream()) {
      // A stream that delivered samples and then closed is reopened at once, with the last rates
      // left on show.
      case Ended::Wanted:
        break;
      case Ended::Unwanted:
        show_(std::nullopt);
        break;
      case Ended::Stale:
        logger()->warn("traffic stream stale, reconnecting");
        show_(kZero);
        break;
      case Ended::Failed:
        show_(kZero);
        pause(timing_.retry);
        break;
    }
  }
}

TrafficStream::Ended TrafficStream::read_stream() {
  auto client = http::Client::create({.timeout = kRequestLimit, .connect_timeout = {}, .user_agent = {}});
  if (!client) {
    logger()->error("traffic stream client: {}", client.error().text);
    return Ended::Failed;
  }
  const auto request = controller_request(source_.target(), http::Method::Get, "/traffic", nullptr);
  LineSplitter splitter;
  bool unwanted = false;
  bool stale = false;
  bool sampled = false;
  // The clock starts before the first sample, so a peer that never sends one goes stale too.
  auto last_sample = std::chrono::steady_clock::now();
  auto streamed = client->stream(
      request,
      [&](std::string_view chunk) {
        for (const auto& line : splitter.feed(chunk)) {
          if (!wanted()) {
            unwanted = true;
            return false;
          }
          if (const auto sample = parse_traffic(line)) {
            // Only a parsed sample resets the clock; lines of garbage do not keep a stream alive.
            last_sample = std::chrono::steady_clock::now();
            sampled = true;
            show_(*sample);
          }
        }
        return true;
      },
      [&] {
        if (!wanted()) {
          unwanted = true;
          return false;
        }
        stale = std::chrono::steady_clock::now() - last_sample > timing_.stale;
        return !stale;
      });
  // Tested first, so that switching off clears the rates even if the request also reports an
  // error; Failed would show zeros.
  if (unwanted) return Ended::Unwanted;
  if (!streamed || !streamed->response.success()) return Ended::Failed;
  if (stale) return Ended::Stale;
  // A peer that closes every stream at once is asked again only after a pause.
  return sampled ? Ended::Wanted : Ended::Failed;
}

}  // namespace quorvel::tray
