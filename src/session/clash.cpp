#include "session/clash.h"

#include <chrono>
#include <thread>


#include <simdjson.h>

#include "context/context.h"
#include "core/clash_ports.h"
#include "core/clash_process.h"
#include "core/core_diagnostics.h"
#include "core/core_log.h"
#include "core/core_program.h"
#include "service/auth_state.h"
#include "session/connection.h"
#include "session/lan_access.h"
#include "session/proxy.h"
#include "session/proxy_mode.h"
#include "session/subscription_access.h"
#include "subscription/subscription.h"
#include "util/core_endpoints.h"
#include "util/files.h"
#include "util/http.h"
#include "util/log.h"
#include "util/net.h"
#include "util/utf8.h"

namespace quorvel::clash {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kListenerPorts[] = {kHttpPort, kSocksPort};
constexpr auto kProbeTimeout = 2s;
constexpr auto kListenerTimeout = 1s;
constexpr auto kProbeInterval = 250ms;
// The timeout message in wait_until_ready spells out this figure, so the two must change together.
constexpr auto kReadyLimit = 15s;
constexpr auto kRetryPause = 500ms;
constexpr auto kOrphanPause = 500ms;
constexpr auto kExitWait = 5s;
// Error text that contains this marker is taken to include the core's output already; start_inner
// looks for it before adding the diagnostics.
constexpr const char* kRecentOutput = "Recent mihomo output:";

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("core::clash");
  return instance;
}

// `conflicts` is filled when the port check fails; other failures carry text alone.
struct StartFailure {
  std::string text;
  std::vector<PortConflict> conflicts;
};

using StartResult = std::optional<StartFailure>;

StartFailure failure(std::string text) { return {std::move(text), {}}; }

std::string describe_termination(const subprocess::Termination& t) {
  return "mihomo exited: code " + subprocess::termination_value(t.code) + ", signal " +
         subprocess::termination_value(t.signal);
}

void emit_ready(Context& ctx) { ctx.events().emit("mihomo-ready", true); }

// One spawned core: forwards its output and reports how it ended.
void monitor_output(Context& ctx, std::shared_ptr<subprocess::Child> child, std::uint64_t generation,
                    std::shared_ptr<ExitSignal> exit_signal) {
  MihomoHandle& handle = ctx.state().core;
  std::string exit_text = "mihomo process stream closed";
  for (;;) {
    auto event = child->next();
    if (event.kind == subprocess::Child::Event::Kind::line) {
      const std::string secret = ctx.state().controller_secret.get();
      const std::string text = utf8::lossy(event.line);
      // The generation is compared in the same step as the push, so late lines from a replaced
      // core do not get into the diagnostics of the new one.
      const bool current = handle.with_process([&](ProcessState& process) {
        if (process.generation != generation) return false;
        process.diagnostics.push(text, secret);
        return true;
      });
      if (current) ctx.events().emit("mihomo-log", core_log::to_json(core_log::entry(text, secret)));
      continue;
    }
    // Any other event that ends the loop leaves the default text, since no exit code is known
    // then.
    if (event.kind == subprocess::Child::Event::Kind::exited) exit_text = describe_termination(event.termination);
    break;
  }
  // Set before connection_lock is requested below: stop_locked waits for this signal while its
  // caller holds that lock, and the other order would leave it waiting until kExitWait ran out.
  exit_signal->set();

  // A deliberate stop has raised the generation, so this block is skipped and no error is shown
  // for it. For an unexpected end it drops the child, which is also how wait_until_ready learns
  // that the core is gone.
  const bool current = handle.with_process([&](ProcessState& process) {
    if (process.generation != generation) return false;
    if (process.child) (void)process.child->kill();
    process.child.reset();
    process.status = CoreStatus{};
    process.status.error = process.diagnostics.describe(exit_text);
    process.status.error_id = process.next_error_id++;
    return true;
  });
  if (!current) return;
  publish(ctx);

  std::lock_guard connection(handle.connection_lock);
  // Checked again because waiting for connection_lock can take as long as a whole restart. If core
  // 4 died and core 5 was spawned meanwhile, disconnecting here would cut off core 5.
  const bool still_current = handle.with_process([&](ProcessState& p) { return p.generation == generation; });
  if (!still_current) return;
  if (Status disconnected = connection::disconnect_locked(ctx); !disconnected) {
    logger()->error("disconnect after mihomo exit: {}", disconnected.error().text);
  }
  logger()->warn("{}", exit_text);
  ctx.events().emit("mihomo-exit", exit_text);
}

// Success means that the process was spawned and its monitor scheduled, not that the core answers;
// wait_until_ready settles that.
Status try_spawn(Context& ctx, const std::string& dir, const std::string& config) {
  auto program = core_program(ctx);
  if (!program) return make_error("sidecar lookup failed: " + program.error().text);
  auto exit_signal = std::make_shared<ExitSignal>();
  MihomoHandle& handle = ctx.state().core;
  std::shared_ptr<subprocess::Child> spawned;
  std::uint64_t generation = 0;
  Status status = handle.with_process([&](ProcessState& process) -> Status {
    // Tested inside with_process because kill_mihomo sets the flag before it enters with_process
    // itself: either the flag is seen here, or the new child is already stored for kill_mihomo to
    // find.
    if (handle.exiting.load()) return make_error("application is shutting down");
    auto child = subprocess::Child::spawn(program->string(), {"-d", dir, "-f", config});
    if (!child) return make_error("mihomo spawn failed: " + child.error().text);
    // Raised after the spawn succeeded, and kept in a local so that the monitor compares against
    // the number of its own core.
    generation = ++process.generation;
    spawned = std::move(child).value();
    process.child = spawned;
    process.exit_signal = exit_signal;
    process.diagnostics.clear();
    return {};
  });
  if (!status) return status;
  // The monitor gets its own shared pointers because stop_locked takes both out of the process
  // state while the monitor may still be reading.
  ctx.runtime().spawn([&ctx, spawned, generation, exit_signal] { monitor_output(ctx, spawned, generation, exit_signal); });
  return {};
}

// Polls the probe until the core answers, dies, or the time is up.
Status wait_until_ready(Context& ctx, const std::string& secret) {
  MihomoHandle& handle = ctx.state().core;
  const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
  std::string last_failure;
  for (;;) {
    // The monitor stores its error together with dropping the child, so a crash during startup is
    // reported with the core's own explanation instead of a timeout.
    const auto gone = handle.with_process([](ProcessState& p) -> std::optional<std::string> {
      if (p.child) return std::nullopt;
      return p.status.error.value_or("mihomo stopped during startup");
    });
    if (gone) return make_error(*gone);
    const auto probe = api_ready(secret);
    if (!probe) return {};
    last_failure = probe->text();
    // Gives up when the next pause would pass the deadline: at 14.8 s, 14.8 + 0.25 exceeds 15, so
    // it returns without sleeping. The test comes after a probe, so a slow last probe can run
    // beyond the limit.
    if (std::chrono::steady_clock::now() + kProbeInterval > deadline) {
      return make_error("mihomo API/proxy listeners did not become ready within 15 seconds. Last readiness check: " +
                        last_failure);
    }
    std::this_thread::sleep_for(kProbeInterval);
  }
}

// The core may have died after the last good probe, so the child is checked in the same step that
// sets `ready`. On failure the status written by the monitor stays in place.
Status mark_ready(MihomoHandle& handle) {
  return handle.with_process([&](ProcessState& process) -> Status {
    if (!process.child || handle.exiting.load()) return make_error("mihomo exited during startup");
    process.status = CoreStatus{};
    process.status.ready = true;
    return {};
  });
}

// `ready` is set last, so is_running stays false until the proxy mode has been restored and LAN
// access refreshed. Stopping the core after a failure is left to the caller.
Status attempt_start(Context& ctx, const std::string& secret, const std::string& dir, const std::string& config) {
  if (Status spawned = try_spawn(ctx, dir, config); !spawned) return spawned;
  if (Status ready = wait_until_ready(ctx, secret); !ready) return ready;
  if (auto restored = proxy_mode::restore_mode(ctx); !restored) return restored.error();
  lan_access::refresh(ctx);
  return mark_ready(ctx.state().core);
}

// Starts from an empty status, so an error from an earlier attempt disappears while the new one
// runs.
void set_starting(Context& ctx) {
  ctx.state().core.with_process([](ProcessState& process) {
    process.status = CoreStatus{};
    process.status.starting = true;
  });
  publish(ctx);
}

// With nobody signed in there is no notice, and start_inner then leaves an existing configuration
// alone.
std::optional<std::string> subscription_notice(Context& ctx) {
  const auto user = ctx.auth().user.get();
  return user ? subscription::unavailable_reason(*user) : std::nullopt;
}

// Stops a core that runs but does not answer, releasing the system proxy first.
StartResult restart_unhealthy(Context& ctx) {
  auto [disconnected, stopped] = connection::disconnect_and_stop_locked(ctx);
  if (!disconnected && !stopped) {
    return failure(disconnected.error().text + "; stop also failed: " + stopped.error().text);
  }
  if (!disconnected) return failure(disconnected.error().text);
  if (!stopped) return failure(stopped.error().text);
  return std::nullopt;
}

// Returns nothing on success, including when a healthy core was already running. The steps before
// the loop run once; within it, a port conflict or a failed stop ends the start at once, and a
// core that fails to come up is retried.
StartResult start_inner(Context& ctx) {
  AppState& state = ctx.state();
  MihomoHandle& handle = state.core;
  initialize(ctx);
  if (handle.exiting.load()) return failure("application is shutting down");
  const std::string secret = state.controller_secret.get();

  // An account without a usable subscription runs direct; a core still
  // holding the old nodes must restart on the new file.
  bool dropped_nodes = false;
  if (auto notice = subscription_notice(ctx)) {
    // Must be read before write_direct_config replaces the file, since the answer describes the
    // old content.
    dropped_nodes = subscription::has_cached_subscription(state.config_path);
    if (Status written = subscription::write_direct_config(state.config_path, secret); !written) {
      return failure(written.error().text);
    }
    state.subscription_notice.set(std::move(notice));
  }
  // The status alone is not enough: a core marked ready may have stopped answering, so it is
  // probed before being kept.
  if (!dropped_nodes && status(handle).ready && !api_ready(secret)) return std::nullopt;
  if (auto failed = restart_unhealthy(ctx)) return failed;

  const std::string config = utf8::lossy(state.config_path.native());
  const std::string dir = utf8::lossy(state.data_dir.native());
  std::error_code unknown;
  // Written only when the file is surely missing. If the check itself fails, `unknown` is set and
  // the file is not overwritten.
  if (!std::filesystem::exists(state.config_path, unknown) && !unknown) {
    if (Status written = subscription::write_direct_config(state.config_path, secret); !written) {
      return failure(written.error().text);
    }
  }
  // Runs before validate_config so that the document checked, and the ports read from it, come
  // from the file as the core will load it.
  if (auto dns = subscription::ensure_cached_dns(state.config_path); !dns) return failure(dns.error().text);
  auto document = validate_config(state.config_path);
  if (!document) return failure(document.error().text);
  auto ports = clash_ports::required_ports(*document);
  if (!ports) return failure(ports.error().text);
  ensure_geoip(ctx, state.data_dir);

  // Leftover cores are dealt with before the ports are examined, because they could still be
  // listening on them. A failure here is logged and the port check decides; if something was
  // reaped, the pause gives the system time to release it.
  auto reaped = clash_process::reap_orphans(dir, config);
  if (!reaped) {
    logger()->warn("{}", reaped.error().text);
  } else if (*reaped) {
    std::this_thread::sleep_for(kOrphanPause);
  }

  std::string last_error;
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    if (handle.exiting.load()) return failure("application is shutting down");
    set_starting(ctx);
    logger()->info("mihomo startup attempt {}/{}", attempt, kStartAttempts);
    // The first attempt uses prepare, later ones merely verify. A conflict returns directly, with
    // the conflict list kept for the status.
    auto port_failure = attempt == 1 ? clash_ports::prepare(*ports) : clash_ports::verify_available(*ports);
    if (port_failure) return StartFailure{port_failure->text, port_failure->conflicts};

    Status started = attempt_start(ctx, secret, dir, config);
    if (started) break;
    last_error = started.error().text;
    if (last_error.find(kRecentOutput) == std::string::npos) {
      // Taken before the next attempt, whose spawn clears the diagnostics.
      last_error = handle.with_process([&](ProcessState& p) { return p.diagnostics.describe(last_error); });
    }
    if (Status stopped = stop_locked(ctx); !stopped) {
      return failure(last_error + "\nStopping the failed core also failed: " + stopped.error().text);
    }
    if (attempt == kStartAttempts) {
      return failure("mihomo failed to start after " + std::to_string(kStartAttempts) + " attempts: " + last_error);
    }
    std::this_thread::sleep_for(kRetryPause);
  }

  // The core is up at this point, but the start counts as failed if the profile cannot be stored,
  // so the core is stopped again. Should that stop fail as well, its error is the one returned.
  if (Status stored = ctx.settings().store("currentProfile", config); !stored) {
    Status stopped = stop_locked(ctx);
    return failure(stopped ? stored.error().text : stopped.error().text);
  }
  publish(ctx);
  emit_ready(ctx);
  return std::nullopt;
}

}  // namespace

std::string ProbeError::text() const {
  switch (kind) {
    case Kind::controller: return "mihomo API probe failed: " + detail;
    case Kind::listener_timeout: return "connection check for mihomo TCP port " + std::to_string(port) + " timed out";
    case Kind::listener_failed:
      return "connection check for mihomo TCP port " + std::to_string(port) + " failed: " + detail;
  }
  return detail;
}

// A failed cleanup is logged and not tried again, because call_once counts the call as done.
void initialize(Context& ctx) {
  std::call_once(ctx.state().core.initialized, [&ctx] {
    if (Status cleaned = proxy::disable_owned_system_proxy(ctx.system_proxy(), kHttpPort, kSocksPort); !cleaned) {
      logger()->warn("startup system proxy cleanup failed: {}", cleaned.error().text);
    }
  });
}

// Turns a failure of start_inner into the text shown to the user, with paths and advice added. The
// secret is redacted once, before the text goes to the status, the log and the caller. Each
// failure takes a new error_id, so two with the same text can still be told apart.
Status start_locked(Context& ctx) {
  const StartResult failed = start_inner(ctx);
  if (!failed) return {};
  AppState& state = ctx.state();
  const std::string text = core_diagnostics::redact(
      failed->text + "\nConfiguration: " + utf8::lossy(state.config_path.native()) + "\nData directory: " +
          utf8::lossy(state.data_dir.native()) +
          "\nClose conflicting programs and retry. If it still fails, copy these details and contact support.",
      state.controller_secret.get());
  state.core.with_process([&](ProcessState& process) {
    process.status = CoreStatus{};
    process.status.error = text;
    process.status.conflicts = failed->conflicts;
    process.status.error_id = process.next_error_id++;
  });
  logger()->error("mihomo startup failed: {}", text);
  publish(ctx);
  return make_error(text);
}

// Raising the generation and taking the child out happen in one step, so the monitor treats the
// coming exit as intended. Without a child the call still succeeds and publishes the empty status.
Status stop_locked(Context& ctx) {
  auto [child, exit_signal] = ctx.state().core.with_process([](ProcessState& process) {
    ++process.generation;
    process.status = CoreStatus{};
    return std::pair{std::exchange(process.child, nullptr), std::exchange(process.exit_signal, nullptr)};
  });
  if (child) {
    if (Status killed = child->kill(); !killed) return make_error("mihomo kill failed: " + killed.error().text);
  }
  // After a crash the child is gone but its signal remains here already set, so there is nothing
  // to wait for. After a kill this waits until the monitor has seen the output end, up to
  // kExitWait.
  if (exit_signal && !exit_signal->wait_for(kExitWait)) return make_error("mihomo exit timed out");
  publish(ctx);
  return {};
}

CoreStatus status(MihomoHandle& handle) { return handle.status(); }

bool is_running(MihomoHandle& handle) { return handle.status().ready; }

void publish(Context& ctx) { ctx.events().emit("mihomo-status", to_json(status(ctx.state().core))); }

// Changes the error fields and leaves the rest of the status alone, unlike start_locked: a core
// that is ready stays ready when, for instance, connecting the system proxy failed.
void report_error(Context& ctx, const std::string& text) {
  const std::string redacted = core_diagnostics::redact(text, ctx.state().controller_secret.get());
  ctx.state().core.with_process([&](ProcessState& process) {
    process.status.error = redacted;
    process.status.error_id = process.next_error_id++;
  });
  publish(ctx);
}

// Takes no connection_lock and does not wait for the exit, so a start in progress cannot hold it
// up. The flag is set first, which makes that start fail at its next check instead of spawning
// another core.
Status kill_mihomo(MihomoHandle& handle) {
  handle.exiting.store(true);
  auto child = handle.with_process([](ProcessState& process) {
    ++process.generation;
    return std::exchange(process.child, nullptr);
  });
  if (!child) return {};
  if (Status killed = child->kill(); !killed) return make_error("mihomo kill failed: " + killed.error().text);
  return {};
}

std::optional<ProbeError> api_ready(const std::string& secret) {
  static const Result<http::Client> client =
      http::Client::create({.timeout = kProbeTimeout, .connect_timeout = std::nullopt, .user_agent = std::nullopt});
  if (!client) return ProbeError{ProbeError::Kind::controller, client.error().text};
  const http::Request request{.method = http::Method::Get,
                              .url = std::string(kControllerBase) + "/proxies",
                              .headers = {{"Authorization", "Bearer " + secret, true}},
                              .json_body = {}};
  auto response = client->send(request);
  if (!response) return ProbeError{ProbeError::Kind::controller, response.error().text};
  if (!response->success()) {
    return ProbeError{ProbeError::Kind::controller, "HTTP status " + http::status_text(response->status)};
  }
  // Parsed in place: the body is read with room for simdjson's padding, and a
  // copy of a large answer every health check would churn the heap.
  std::string& body = response->body;
  if (body.capacity() - body.size() < simdjson::SIMDJSON_PADDING) body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
  simdjson::ondemand::parser parser;
  auto document = parser.iterate(simdjson::padded_string_view(body, body.capacity()));
  simdjson::ondemand::json_type type;
  if (auto error = document.type().get(type)) return ProbeError{ProbeError::Kind::controller, simdjson::error_message(error)};
  simdjson::ondemand::object proxies;
  if (type != simdjson::ondemand::json_type::object || document["proxies"].get_object().get(proxies)) {
    return ProbeError{ProbeError::Kind::controller, "mihomo returned no proxies"};
  }
  for (const std::uint16_t port : kListenerPorts) {
    if (auto failed = net::tcp_connect_check("127.0.0.1", port, kListenerTimeout)) {
      if (failed->timed_out) return ProbeError{ProbeError::Kind::listener_timeout, failed->text, port};
      return ProbeError{ProbeError::Kind::listener_failed, failed->text, port, failed->os_error};
    }
  }
  return std::nullopt;
}

// Checks that the keys are present, not what their values are. The parsed document is returned so
// that start_inner can read the ports without parsing again.
Result<yaml::Document> validate_config(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text) return make_error("config.yaml not readable: " + text.error().text);
  auto document = yaml::parse(*text);
  if (!document) return make_error("invalid config.yaml: " + document.error().text);
  for (const char* key : {"port", "socks-port", "external-controller", "secret"}) {
    if (document->root().get(key) == nullptr) return make_error(std::string("config.yaml missing ") + key);
  }
  return document;
}

// Keeps a file that is already there. A missing source or a failed copy is logged and does not
// stop the start.
void ensure_geoip(Context& ctx, const std::filesystem::path& dir) {
  const auto target = dir / "Country.mmdb";
  std::error_code error;
  if (std::filesystem::exists(target, error)) return;
  const auto source = ctx.shell().resource_dir() / "Country.mmdb";
  if (!std::filesystem::exists(source, error)) {
    logger()->warn("resolve Country.mmdb: {} does not exist", utf8::lossy(source.native()));
    return;
  }
  if (!std::filesystem::copy_file(source, target, error)) logger()->warn("copy Country.mmdb: {}", error.message());
}

Result<std::filesystem::path> core_program(Context& ctx) {
  const LaunchConfig& launch = ctx.launch();
  return locate_core(launch.core_path, ctx.shell().resource_dir(), launch.search_path);
}

ControllerTarget controller_target(Context& ctx) {
  return {std::string(kControllerBase), ctx.state().controller_secret.get()};
}

// The request carries the path and not the content, so the core has to be able to read that file
// itself.
Status reload_configuration(Context& ctx, const std::string& path) {
  const nlohmann::json body = {{"path", path}};
  if (Status loaded = clash_put(controller_target(ctx), "/configs?force=true", body); !loaded) return loaded;
  // The file's "allow-lan" is in force now.
  lan_access::refresh(ctx);
  return {};
}

}  // namespace quorvel::clash
