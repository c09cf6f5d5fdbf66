/*
 * Serves the application's commands and events over HTTP on the loopback address. A pre-routing
 * check vets token and origin before a request reaches a route; one route then runs a command and
 * waits for its answer, the other holds the connection open as an event stream. Events travel from
 * the application's page sink into a queue per client, and each client's provider drains its own
 * queue. The queues sit in a shared object with one mutex and condition variable, which the sink,
 * the providers and the shutdown all use.
 */
#include "app/dev_bridge.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "util/log.h"

namespace quorvel {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds kKeepAlive{15};
constexpr std::size_t kMaxQueuedEvents = 1024;

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("app::dev_bridge");
  return instance;
}

std::string failure(const std::string& text) {
  return json{{"ok", false}, {"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Compares without an early exit, so timing reveals nothing about the token.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // XOR gives zero only for equal bytes, and OR keeps bits once set: 'a' against 'b' is 0x61 ^
  // 0x62 = 3, so the result stays non-zero whatever follows.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

bool is_loopback_origin(const std::string& origin) {
  for (const std::string scheme : {"http://", "https://"}) {
    if (origin.rfind(scheme, 0) != 0) continue;
    const std::string rest = origin.substr(scheme.size());
    for (const std::string host : {"127.0.0.1", "localhost", "[::1]"}) {
      if (rest == host) return true;
      // The colon must follow the host directly: localhost:5173 leaves the port 5173 and passes,
      // while localhost.test matches neither form. The port must be one to five digits, so a path
      // or other text after it is refused.
      if (rest.rfind(host + ":", 0) == 0) {
        const std::string port = rest.substr(host.size() + 1);
        if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos) {
          return true;
        }
      }
    }
  }
  return false;
}

// Events queued per connected /events client.
struct DevBridge::EventStreams {
  struct Client {
    std::deque<std::string> blocks;
  };

  std::mutex mutex;
  std::condition_variable ready;
  std::map<std::uint64_t, Client> clients;
  std::uint64_t next_id = 1;
  bool closed = false;

  void publish(std::string_view event, std::string_view payload) {
    std::string block = "event: " + std::string(event) + "\ndata: " + std::string(payload) + "\n\n";
    {
      std::lock_guard lock(mutex);
      for (auto& [id, client] : clients) {
        // A client whose queue is full misses this event while the others still get it, so a
        // stalled reader's queue stops at 1024 blocks.
        if (client.blocks.size() < kMaxQueuedEvents) client.blocks.push_back(block);
      }
    }
    ready.notify_all();
  }
};

DevBridge::DevBridge(Application& app, std::string token)
    : app_(app), token_(std::move(token)), server_(std::make_unique<httplib::Server>()),
      streams_(std::make_shared<EventStreams>()) {
  // An open event stream occupies a worker for as long as it lasts, so the pool must leave threads
  // for commands.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  install_routes();
}

DevBridge::~DevBridge() { stop(); }

void DevBridge::install_routes() {
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (!same_secret(request.get_header_value("Authorization"), "Bearer " + token_)) {
      response.status = 401;
      response.set_content(failure("missing or invalid bridge token"), "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.has_header("Origin") && !is_loopback_origin(request.get_header_value("Origin"))) {
      response.status = 403;
      response.set_content(failure("origin not allowed: only pages on this machine may use the bridge"),
                           "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Post(R"(/invoke/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string command = request.matches[1];
    if (!request.body.empty() && json::parse(request.body, nullptr, false).is_discarded()) {
      response.status = 400;
      response.set_content(failure("request body is not valid JSON"), "application/json");
      return;
    }
    std::promise<std::pair<bool, std::string>> outcome;
    // The callback refers to the promise on this stack, so the handler must not return before it
    // has run; get() waits for that and turns the callback into a plain reply.
    app_.invoke(command, request.body, [&outcome](bool ok, std::string payload) {
      outcome.set_value({ok, std::move(payload)});
    });
    const auto [ok, payload] = outcome.get_future().get();
    const std::string body = ok ? R"({"ok":true,"value":)" + payload + "}" : R"({"ok":false,"error":)" + payload + "}";
    response.set_content(body, "application/json");
  });

  server_->Get("/events", [this](const httplib::Request&, httplib::Response& response) {
    std::uint64_t id = 0;
    {
      std::lock_guard lock(streams_->mutex);
      id = streams_->next_id++;
      // Indexing creates the client's empty queue now, so events published before the provider
      // first runs are kept.
      streams_->clients[id];
    }
    response.set_header("Cache-Control", "no-cache");
    response.set_chunked_content_provider(
        "text/event-stream",
        [streams = streams_, id](std::size_t offset, httplib::DataSink& sink) {
          // Browsers report the stream open only once body bytes arrive.
          if (offset == 0) return sink.write(": connected\n\n", 13);
          std::unique_lock lock(streams->mutex);
          auto& blocks = streams->clients[id].blocks;
          const bool woke = streams->ready.wait_for(lock, kKeepAlive, [&] { return streams->closed || !blocks.empty(); });
          if (streams->closed) return false;
          std::deque<std::string> pending;
          // Swapping the queue out lets the slow socket writes happen without the mutex, which
          // publish() needs.
          pending.swap(blocks);
          lock.unlock();
          if (!woke) return sink.write(": keep-alive\n\n", 14);
          for (const auto& block : pending) {
            if (!sink.write(block.data(), block.size())) return false;
          }
          return true;
        },
        [streams = streams_, id](bool) {
          std::lock_guard lock(streams->mutex);
          streams->clients.erase(id);
        });
  });
}

Result<std::uint16_t> DevBridge::start(std::uint16_t port) {
  int bound = port;
  if (port == 0) {
    bound = server_->bind_to_any_port("127.0.0.1");
  } else if (!server_->bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  if (bound <= 0) return make_error("dev bridge: cannot listen on 127.0.0.1:" + std::to_string(port));
  // The sink is added only once the port is bound, so a failed bind leaves no sink to remove.
  page_sink_ = app_.events().add_page_sink(
      [streams = streams_](std::string_view event, std::string_view payload) { streams->publish(event, payload); });
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  logger()->info("dev bridge listening on 127.0.0.1:{}", bound);
  return static_cast<std::uint16_t>(bound);
}

void DevBridge::stop() {
  // The sink goes first, so no new events arrive. Closing and waking the streams then makes their
  // providers return false, freeing workers that the join below could otherwise wait on until the
  // next keep-alive. Zeroing the id and testing joinable() let the destructor call this again
  // after an explicit stop.
  if (page_sink_ != 0) app_.events().remove_page_sink(std::exchange(page_sink_, 0));
  {
    std::lock_guard lock(streams_->mutex);
    streams_->closed = true;
  }
  streams_->ready.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quorvel
