/*
 * Serves the REST API over HTTP. Each request first passes the pre-routing hook, which holds it
 * back while the controller hangs and answers CORS preflights. The rest goes to dispatch(), which
 * checks the secret, splits the target into segments and runs the first matching route. start()
 * binds on the caller's thread and then serves from thread_, which the destructor stops and joins.
 */
#include "controller.h"

#include <sys/socket.h>

#include <array>
#include <vector>

#include "log.h"
#include "net.h"
#include "path_segments.h"

namespace standin {
namespace {

// Streams and slow delay tests each hold a thread, so the pool is far larger than the default.
constexpr size_t kServerThreads = 64;

struct Route {
  std::string_view method;
  std::vector<std::string_view> pattern;  // "*" matches one segment
  ApiHandler handler;
};

// Built once, on the first call. The empty pattern matches a target without segments.
const std::vector<Route>& routes() {
  static const std::vector<Route> table = {
      {"GET", {}, get_hello},
      {"GET", {"version"}, get_version},
      {"GET", {"configs"}, get_configs},
      {"PATCH", {"configs"}, patch_configs},
      {"PUT", {"configs"}, put_configs},
      {"GET", {"proxies"}, get_proxies},
      {"GET", {"proxies", "*"}, get_proxy},
      {"PUT", {"proxies", "*"}, put_proxy},
      {"DELETE", {"proxies", "*"}, delete_proxy},
      {"GET", {"proxies", "*", "delay"}, get_proxy_delay},
      {"GET", {"group", "*", "delay"}, get_group_delay},
      {"GET", {"connections"}, get_connections},
      {"DELETE", {"connections"}, delete_connections},
      {"DELETE", {"connections", "*"}, delete_connection},
      {"GET", {"traffic"}, get_traffic},
  };
  return table;
}

// Browsers ask before a cross-origin request that carries a bearer secret; the answer needs no secret.
bool is_preflight(const httplib::Request& request) {
  // An OPTIONS request without this header is not a preflight and goes through dispatch(), secret
  // included.
  return request.method == "OPTIONS" && request.has_header("Access-Control-Request-Method");
}

void answer_preflight(const httplib::Request& request, httplib::Response& response) {
  response.status = 204;
  response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
  response.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization");
  // Sent only on request: browsers ask for it when a public page calls a private address.
  if (request.get_header_value("Access-Control-Request-Private-Network") == "true") {
    response.set_header("Access-Control-Allow-Private-Network", "true");
  }
}

// On success `names` holds the segments matched by "*", in order: "proxies/a/delay" against
// {"proxies", "*", "delay"} gives {"a"}.
bool matches(const Route& route, std::string_view method, const std::vector<std::string>& segments,
             std::vector<std::string>& names) {
  if (route.method != method || route.pattern.size() != segments.size()) return false;
  // An earlier route may have captured a segment before it failed to match.
  names.clear();
  for (size_t i = 0; i < segments.size(); ++i) {
    if (route.pattern[i] == "*") {
      names.push_back(segments[i]);
    } else if (route.pattern[i] != segments[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

// context_ keeps a reference to hung_, so that hang() also reaches streams already running.
Controller::Controller(Core& core, ConnectionRegistry& connections, TrafficMeter& traffic, const FaultSwitches& faults)
    : context_{core, connections, traffic, faults, hung_} {
  // The server takes ownership of the pool and deletes it.
  server_.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // The library's default adds SO_REUSEPORT, which would let a second core share the port unnoticed.
  server_.set_socket_options([](int fd) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  // Pages of any origin may read every answer, errors and streams included.
  server_.set_default_headers({{"Access-Control-Allow-Origin", "*"}});
  // Runs before any routing, so a hung controller holds back preflights as well, and a preflight
  // never meets the secret check.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    block_while_hung(hung_);
    if (!is_preflight(request)) return httplib::Server::HandlerResponse::Unhandled;
    answer_preflight(request, response);
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  };
  // Routing is done on the raw target, so every method goes through one catch-all.
  server_.Get(".*", handler);
  server_.Put(".*", handler);
  server_.Patch(".*", handler);
  server_.Delete(".*", handler);
  // No route in the table uses POST or OPTIONS. They are registered so that such requests get the
  // same 401 or 404 as others.
  server_.Post(".*", handler);
  server_.Options(".*", handler);
}

// thread_ is joinable only if start() succeeded. The server must stop first, or join() would wait
// forever, and destroying a joinable thread would end the process.
Controller::~Controller() {
  if (thread_.joinable()) {
    server_.stop();
    thread_.join();
  }
}

Status Controller::start(const std::string& address) {
  auto endpoint = parse_endpoint(address);
  if (!endpoint.ok()) return endpoint.error();
  // An address without a host listens on all IPv4 interfaces.
  const std::string host = endpoint.value().host.empty() ? "0.0.0.0" : endpoint.value().host;
  // Binding here and not in the thread lets the caller learn of a port in use.
  if (!server_.bind_to_port(host, endpoint.value().port)) {
    return Error{"listen tcp " + Endpoint{host, endpoint.value().port}.text() + ": address unavailable or in use"};
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  return success();
}

bool Controller::authorized(const httplib::Request& request) const {
  // Read anew for each request, so a reloaded secret counts at once. An empty secret turns the
  // check off.
  const std::string secret = context_.core.general().secret;
  return secret.empty() || request.get_header_value("Authorization") == "Bearer " + secret;
}

void Controller::dispatch(const httplib::Request& request, httplib::Response& response) {
  // Comes before routing, so a caller without the secret gets 401 for unknown paths too.
  if (!authorized(request)) return reply_message(response, 401, "Unauthorized");
  const std::vector<std::string> segments = path_segments(request.target);
  std::vector<std::string> names;
  for (const Route& route : routes()) {
    if (matches(route, request.method, segments, names)) {
      // Moving `names` is fine because the loop ends here.
      return route.handler(context_, ApiRequest{request, std::move(names)}, response);
    }
  }
  // A known path with the wrong method also ends here, as 404 and not 405.
  reply_message(response, 404, kNotFound);
}

}  // namespace standin
