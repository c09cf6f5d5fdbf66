// Arbitrary argument objects for every command of the table, through the
// page's own entry point. The back end's outside world is a temporary
// directory: no core program exists, and the service's relays and fallback
// are a closed loopback port, so every call fails fast instead of waiting.
// An input is a command index into the sorted names, a form byte, then
// either the raw argument text or the bytes a JSON object is derived from.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/headless_shell.h"
#include "util/files.h"

namespace {

using namespace std::chrono_literals;
using quorvel::ArgSpec;
using quorvel::ArgType;

// Far above what any call takes in this environment; a call still running
// then is a call that would never answer the page.
constexpr auto kAnswerLimit = 60s;
constexpr std::size_t kMaxText = 512;
constexpr int kMaxDepth = 4;
constexpr int kMaxNesting = 20000;

std::filesystem::path make_world() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

void write_or_abort(const std::filesystem::path& path, const std::string& text) {
  if (const auto written = quorvel::files::write_atomic(path, text); !written) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), written.error().text.c_str());
    std::abort();
  }
}

// Made once: the back end keeps its state from one input to the next, as a
// long-running app does.
struct Backend {
  std::filesystem::path world = make_world();
  quorvel::HeadlessShell shell{world / "resources"};
  std::unique_ptr<quorvel::Application> app;
  std::vector<std::string> names;

  Backend() {
    write_or_abort(world / "service.json", R"({"relays": ["http://127.0.0.1:1/relay"], "relayKey": "QuorvelRelay",
                                              "fallbackBase": "http://127.0.0.1:1", "responseKey": "VelmoraTusk"})");
    quorvel::LaunchConfig launch;
    launch.home = world / "home";
    launch.xdg_config_home = world / "home" / ".config";
    launch.xdg_data_home = world / "home" / ".local" / "share";
    launch.data_dir = world / "data";
    launch.system_proxy = "none";
    launch.credential_store = "none";  // random passwords stay out of the user's keyring
    launch.service_config = world / "service.json";
    launch.power_supply_dir = world / "power_supply";
    launch.core_path = world / "no-core" / "mihomo";
    shell.add_window(std::string(quorvel::kMainWindow));
    app = std::make_unique<quorvel::Application>(shell, quorvel::LaunchOptions{}, std::move(launch));
    if (const auto ready = app->setup(); !ready) {
      std::fprintf(stderr, "setup failed: %s\n", ready.error().text.c_str());
      std::abort();
    }
    names = app->commands().names();
    // The page's first call: it makes the data folders and the first configuration.
    std::promise<bool> initialized;
    app->invoke("init_app", "{}", [&initialized](bool ok, std::string) { initialized.set_value(ok); });
    if (!initialized.get_future().get()) {
      std::fprintf(stderr, "init_app failed\n");
      std::abort();
    }
  }
};

Backend* backend = nullptr;

std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string any_value(FuzzedDataProvider& input, int depth);

std::string container(FuzzedDataProvider& input, int depth, bool object) {
  const int count = input.ConsumeIntegralInRange(0, 4);
  std::string text = object ? "{" : "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    if (object) text += quoted(input.ConsumeRandomLengthString(kMaxText)) + ":";
    text += any_value(input, depth + 1);
  }
  return text + (object ? "}" : "]");
}

std::string any_value(FuzzedDataProvider& input, int depth) {
  switch (input.ConsumeIntegralInRange(0, 8)) {
    case 0: return "null";
    case 1: return input.ConsumeBool() ? "true" : "false";
    case 2: return std::to_string(input.ConsumeIntegral<std::int64_t>());
    case 3: return std::to_string(input.ConsumeIntegral<std::uint64_t>());
    case 4: return nlohmann::json(input.ConsumeFloatingPoint<double>()).dump();
    case 5: return depth < kMaxDepth ? container(input, depth, false) : "[]";
    case 6: return depth < kMaxDepth ? container(input, depth, true) : "{}";
    case 7: {
      const int nesting = input.ConsumeIntegralInRange(0, kMaxNesting);
      return std::string(nesting, '[') + std::string(nesting, ']');
    }
    default: return quoted(input.ConsumeRandomLengthString(kMaxText));
  }
}

// A value of the declared type most of the time, so bodies run; any value otherwise.
std::string argument_value(FuzzedDataProvider& input, const ArgSpec& spec) {
  if (input.ConsumeIntegralInRange(0, 3) == 0) return any_value(input, 0);
  switch (spec.type) {
    case ArgType::boolean: return input.ConsumeBool() ? "true" : "false";
    case ArgType::u16: return std::to_string(input.ConsumeIntegral<std::uint16_t>());
    case ArgType::u32: return std::to_string(input.ConsumeIntegral<std::uint32_t>());
    case ArgType::string: break;
  }
  return quoted(input.ConsumeRandomLengthString(kMaxText));
}

std::string derived_arguments(FuzzedDataProvider& input, const std::vector<ArgSpec>& specs) {
  std::string text = "{";
  const auto add = [&text](const std::string& key, const std::string& value) {
    if (text.size() > 1) text += ',';
    text += quoted(key) + ":" + value;
  };
  for (const ArgSpec& spec : specs) {
    if (input.ConsumeIntegralInRange(0, 7) != 0) add(spec.key, argument_value(input, spec));
  }
  while (input.remaining_bytes() > 0 && input.ConsumeBool()) {
    add(input.ConsumeRandomLengthString(kMaxText), any_value(input, 0));
  }
  return text + "}";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One log line per call would drown the fuzzer's own output.
  ::setenv("SPDLOG_LEVEL", "off", 0);
  backend = new Backend();  // lives as long as the process: its tasks may outlast any input
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(backend->world, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string& command = backend->names[input.ConsumeIntegral<std::uint8_t>() % backend->names.size()];
  const std::string args = input.ConsumeBool() ? input.ConsumeRemainingBytesAsString()
                                               : derived_arguments(input, backend->app->commands().arguments(command));

  auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto answered = answer->get_future();
  backend->app->invoke(command, args, [answer](bool ok, std::string payload) {
    answer->set_value({ok, std::move(payload)});
  });
  if (answered.wait_for(kAnswerLimit) != std::future_status::ready) {
    std::fprintf(stderr, "command %s did not answer within %lld s\n", command.c_str(),
                 static_cast<long long>(kAnswerLimit.count()));
    std::abort();
  }
  const auto [ok, payload] = answered.get();
  const auto reply = nlohmann::json::parse(payload, nullptr, false);
  if (reply.is_discarded()) {
    std::fprintf(stderr, "command %s answered %s with text that is not JSON\n", command.c_str(), ok ? "ok" : "an error");
    std::abort();
  }
  // The dispatcher's last guard caught an exception: a fault all the same.
  if (!ok && reply.is_string() && reply.get<std::string>().starts_with("internal error:")) {
    std::fprintf(stderr, "command %s: %s\n", command.c_str(), reply.get<std::string>().c_str());
    std::abort();
  }
  return 0;
}
