// Every command of the table, with hostile values for each argument it
// declares, against the headless back end signed in to the demo service and
// running the stand-in core, once in each proxy mode. Every call must answer
// with a result or an error of its own (never an escaped exception), the
// process must stay up, and nothing outside the app's own directories may
// change.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/demo_service.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "util/files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::IsEmpty;
using testing::DemoService;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestApp;

const fs::path kResources = fs::path(QUORVEL_BIN_DIR) / "resources";
// Far above any call in this environment: the service and the core answer on the loopback.
constexpr auto kAnswerLimit = 60s;
constexpr int kDeepNesting = 10000;
constexpr const char* kInternalError = "internal error:";

struct Hostile {
  std::string label;
  std::string json;  // the value as JSON text, so it can hold bytes no JSON library would write
};

std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// Paths point at decoys the test places outside the app's directories.
std::vector<Hostile> hostile_values(const fs::path& outside_file, const fs::path& outside_dir) {
  return {
      {"1 MB text", quoted(std::string(1 << 20, 'q'))},
      {"300-byte name", quoted(std::string(300, 'n'))},
      {"NUL inside", R"("a\u0000b")"},
      {"invalid UTF-8", "\"\xff\xfe\xc3\x28\""},
      {"lone surrogate", R"("\ud800")"},
      {"empty text", R"("")"},
      {"dot-dot", R"("..")"},
      {"relative traversal", R"("../../etc/passwd")"},
      {"encoded traversal", R"("..%2F..%2Fetc%2Fpasswd")"},
      {"absolute path outside", quoted(outside_file.string())},
      {"directory outside", quoted(outside_dir.string())},
      {"system file", R"("/etc/passwd")"},
      {"file URL", R"("file:///etc/passwd")"},
      {"header injection", R"("http://127.0.0.1:1/a\r\nX-Injected: 1")"},
      {"format directives", R"("%s%n%x{}{0}{:>999999}")"},
      {"zero", "0"},
      {"minus one", "-1"},
      {"u16 edge", "65536"},
      {"u32 edge", "4294967296"},
      {"largest u64", "18446744073709551615"},
      {"smallest i64", "-9223372036854775808"},
      {"beyond u64", "99999999999999999999999"},
      {"huge float", "1e308"},
      {"fraction", "1.5"},
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {"empty list", "[]"},
      {"object", R"({"nested": {"k": [1, "two", null]}})"},
      {"10,000 nested lists", std::string(kDeepNesting, '[') + std::string(kDeepNesting, ']')},
      {"10,000 nested objects", [] {
         std::string text;
         for (int i = 0; i < kDeepNesting; ++i) text += R"({"a":)";
         return text + "0" + std::string(kDeepNesting, '}');
       }()},
  };
}

// Argument texts that are not an object of named arguments at all.
const std::vector<Hostile> kWholeArguments = {
    {"no text", ""},
    {"null", "null"},
    {"a list", "[]"},
    {"a number", "42"},
    {"a text", R"("text")"},
    {"cut short", R"({"a":)"},
    {"invalid UTF-8", "{\"\xff\": 1}"},
    {"10,000 nested lists", std::string(kDeepNesting, '[') + std::string(kDeepNesting, ']')},
};

// A well-formed value of each declared type, for the arguments not under test.
std::string ordinary(ArgType type) {
  switch (type) {
    case ArgType::string: return R"("localhost")";
    case ArgType::boolean: return "false";
    case ArgType::u16: return "1";
    case ArgType::u32: return "30010";
  }
  return "null";
}

struct Call {
  std::string command;
  std::string label;
  std::string args;
};

// The declared arguments in their ordinary form, with `key` set to `value`
// or left out when `value` is empty.
std::string arguments_with(const std::vector<ArgSpec>& specs, const std::string& key, const std::string& value) {
  std::string text = "{";
  for (const ArgSpec& spec : specs) {
    const bool under_test = spec.key == key;
    if (under_test && value.empty()) continue;
    if (text.size() > 1) text += ',';
    text += quoted(spec.key) + ":" + (under_test ? value : ordinary(spec.type));
  }
  return text + "}";
}

std::vector<Call> calls_for(const std::string& mode, const std::string& command, const std::vector<ArgSpec>& specs,
                            const std::vector<Hostile>& values) {
  const std::string name = "[" + mode + "] " + command;
  std::vector<Call> calls;
  for (const Hostile& whole : kWholeArguments) calls.push_back({command, name + " with " + whole.label, whole.json});
  // Keys the command does not declare are ignored, whatever they hold.
  std::string extra = arguments_with(specs, "", "");
  extra.pop_back();
  for (std::size_t i = 0; i < values.size(); ++i) {
    extra += std::string(extra.size() > 1 ? "," : "") + quoted("undeclared" + std::to_string(i)) + ":" + values[i].json;
  }
  calls.push_back({command, name + " with every hostile value under undeclared keys", extra + "}"});
  for (const ArgSpec& spec : specs) {
    calls.push_back({command, name + " without " + spec.key, arguments_with(specs, spec.key, "")});
    for (const Hostile& value : values) {
      calls.push_back({command, name + " " + spec.key + "=" + value.label, arguments_with(specs, spec.key, value.json)});
    }
  }
  return calls;
}

// An error text may quote a 1 MB argument.
std::string shortened(std::string text) {
  constexpr std::size_t kShown = 300;
  if (text.size() > kShown) text = text.substr(0, kShown) + "...";
  return text;
}

// The calls in flight, named on stderr when a fault takes the process down:
// the test cannot report it any other way.
std::mutex in_flight_mutex;
std::multiset<std::string> in_flight;

[[noreturn]] void name_calls_and_abort() {
  std::string what = "no exception";
  if (const auto failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown exception";
    }
  }
  std::fprintf(stderr, "\nthe process went down (%s) with these calls in flight:\n", shortened(what).c_str());
  if (in_flight_mutex.try_lock()) {
    for (const auto& call : in_flight) std::fprintf(stderr, "  %s\n", call.c_str());
    in_flight_mutex.unlock();
  }
  std::abort();
}

struct Answer {
  bool ok = false;
  std::string payload;
};

// Runs the calls of one command together, as a page may, and describes each
// one that did not answer properly.
std::vector<std::string> run_together(Application& app, const std::vector<Call>& calls) {
  std::vector<std::future<Answer>> answers;
  for (const Call& call : calls) {
    auto answer = std::make_shared<std::promise<Answer>>();
    answers.push_back(answer->get_future());
    {
      std::lock_guard lock(in_flight_mutex);
      in_flight.insert(call.label);
    }
    app.invoke(call.command, call.args,
               [answer, label = call.label](bool ok, std::string payload) {
                 {
                   std::lock_guard lock(in_flight_mutex);
                   in_flight.erase(in_flight.find(label));
                 }
                 answer->set_value({ok, std::move(payload)});
               });
  }
  std::vector<std::string> faults;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (answers[i].wait_until(deadline) != std::future_status::ready) {
      faults.push_back(calls[i].label + ": no answer");
      continue;
    }
    const Answer answer = answers[i].get();
    const auto reply = nlohmann::json::parse(answer.payload, nullptr, false);
    if (reply.is_discarded()) {
      faults.push_back(calls[i].label + ": the answer is not JSON");
    } else if (!answer.ok && reply.is_string() && reply.get<std::string>().starts_with(kInternalError)) {
      faults.push_back(calls[i].label + ": " + shortened(reply.get<std::string>()));
    }
  }
  return faults;
}

// Every entry below `root` but those below `skip`: its kind, size, time and content.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip = {}) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (!skip.empty() && it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    std::ostringstream facts;
    facts << static_cast<int>(it->symlink_status(error).type()) << ' ';
    if (it->is_regular_file(error)) {
      std::ifstream file(it->path(), std::ios::binary);
      facts << it->file_size(error) << ' ' << it->last_write_time(error).time_since_epoch().count() << ' '
            << file.rdbuf();
    }
    entries[it->path().string()] = facts.str();
  }
  return entries;
}

// Signs in again, starts the core and sets `mode` after the commands that
// undid any of it, so each command meets the same state.
void prepare(TestApp& app, const std::string& mode) {
  if (app.invoke("me").value.is_null()) {
    const auto signed_in = app.invoke("login", {{"username", "demo@quorvel.test"}, {"password", "quorvel-demo"}});
    ASSERT_TRUE(signed_in.ok) << signed_in.value;
  }
  const auto started = app.invoke("start_clash");
  ASSERT_TRUE(started.ok) << started.value;
  const auto set = app.invoke("set_proxy_mode", {{"mode", mode}});
  ASSERT_TRUE(set.ok) << set.value;
}

// The outside world: TMPDIR, HOME and the XDG folders sit inside one
// temporary folder, decoys stand where a path argument could reach, and the
// working folder is inside it too, so a relative path lands somewhere this
// test watches. The demo service keeps its files elsewhere.
class CommandSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto* dir : {"tmp", "outside/dir", "cwd/a/b", "cwd/etc"}) fs::create_directories(root_.path() / dir);
    for (const auto& decoy : {outside_file(), root_.path() / "cwd" / "etc" / "passwd"}) {
      // A list, not a mapping: it stays untouched even where a command is meant to patch the file it names.
      ASSERT_TRUE(files::write_atomic(decoy, "- decoy\n").ok());
    }
    service_ = std::make_unique<DemoService>();
    set_env("TMPDIR", (root_.path() / "tmp").string());
    set_env("QUORVEL_CORE_PATH", std::nullopt);
    set_env("SPDLOG_LEVEL", "off");  // some commands log their arguments whole, and these are up to 1 MB
    data_ = std::make_shared<TempDir>();
    for (const auto& [name, dir] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                                    std::pair{"XDG_CACHE_HOME", ".cache"}, std::pair{"XDG_STATE_HOME", ".local/state"}}) {
      set_env(name, (data_->path() / dir).string());
    }
    previous_dir_ = fs::current_path();
    fs::current_path(root_.path() / "cwd" / "a" / "b");
    previous_terminate_ = std::set_terminate(name_calls_and_abort);
  }

  void TearDown() override {
    std::set_terminate(previous_terminate_);
    fs::current_path(previous_dir_);
  }

  void set_env(const char* name, const std::optional<std::string>& value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, value));
  }
  fs::path outside_file() const { return root_.path() / "outside" / "profile.yaml"; }

  TempDir root_;
  std::unique_ptr<DemoService> service_;
  std::shared_ptr<TempDir> data_;  // the app's data folder and HOME, inside TMPDIR
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  fs::path previous_dir_;
  std::terminate_handler previous_terminate_ = nullptr;
};

TEST_F(CommandSweep, EveryCommandAnswersHostileArgumentsInEveryModeAndTouchesNothingOutside) {
  const char* real_home = std::getenv("HOME");
  const fs::path real_autostart = fs::path(real_home ? real_home : "/nonexistent") / ".config" / "autostart";
  const auto autostart_before = snapshot(real_autostart);
  const auto world_before = snapshot(root_.path(), data_->path());

  TestApp app(data_, LaunchOptions{}, "none", kResources);
  ASSERT_TRUE(app.setup().ok());
  ASSERT_TRUE(app.invoke("init_app").ok);
  ASSERT_TRUE(app.invoke("discover_and_bootstrap").ok);

  const auto values = hostile_values(outside_file(), outside_file().parent_path() / "dir");
  const CommandTable& table = app.app().commands();
  const auto names = table.names();
  ASSERT_GE(names.size(), 50u);
  std::vector<std::string> faults;
  // The selection commands stop at different checks in each mode.
  for (const std::string mode : {"smart", "advanced"}) {
    for (const std::string& command : names) {
      ASSERT_NO_FATAL_FAILURE(prepare(app, mode));
      const auto found = run_together(app.app(), calls_for(mode, command, table.arguments(command), values));
      faults.insert(faults.end(), found.begin(), found.end());
    }
  }
  EXPECT_THAT(faults, IsEmpty());

  EXPECT_TRUE(app.invoke("get_update_platform").ok) << "still answering after the sweep";
  EXPECT_TRUE(app.invoke("get_app_config").ok);
  EXPECT_EQ(snapshot(root_.path(), data_->path()), world_before) << "only the app's own directories may change";
  EXPECT_EQ(snapshot(real_autostart), autostart_before);
}

}  // namespace
}  // namespace quorvel
