#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <regex>
#include <thread>
#include <sstream>

#include "support.h"

namespace standin_test {
namespace {

// A trailing newline adds no empty element and empty text gives an empty vector, but blank lines
// in the middle are kept as empty strings.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Member order matters: the constructor body needs ports and home ready before it launches the
// core, and destruction runs in reverse, so the process object goes before the directory it was
// started in.
struct StartedCore {
  CorePorts ports;
  TempDir home;
  std::unique_ptr<CoreProcess> process;

  explicit StartedCore(const Env& env, const std::string& body = "proxies: []\n", const std::string& switches = "") {
    // Written before the launch so that the core finds it at startup; with empty switches no file
    // is created.
    if (!switches.empty()) home.write("standin-switches", switches);
    const std::string file = home.write("config.yaml", config_yaml(ports, body));
    process = std::make_unique<CoreProcess>(std::vector<std::string>{"-d", home.path(), "-f", file}, env);
  }

  // A failed connection, a read timeout and any status other than 200 all count as no answer,
  // which lets tests poll this while the core is still starting or already hanging.
  bool controller_answers(std::chrono::milliseconds read_timeout = 2s) const {
    auto client = controller_client(ports.controller);
    client->set_read_timeout(read_timeout);
    const auto answer = client->Get("/version");
    return answer && answer->status == 200;
  }
};

TEST(Logging, EveryLineIsARecordWithTimeLevelAndMessage) {
  StartedCore core(Env{});
  ASSERT_TRUE(core.process->wait_for_output("configuration loaded", 5s)) << core.process->output();
  const std::regex record(
      R"re(time="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}(Z|[+-]\d\d:\d\d)" level=(debug|info|warning|error) msg=".*")re");
  const auto lines = lines_of(core.process->output());
  // Without a minimum, empty output would pass the loop below without checking anything.
  ASSERT_GE(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, record)) << line;
  EXPECT_EQ(core.process->output().find('\x1b'), std::string::npos);
}

TEST(Logging, ColourSwitchWrapsTheLevel) {
  StartedCore core(Env{{"STANDIN_LOG_COLOR", "1"}});
  ASSERT_TRUE(core.process->wait_for_output("configuration loaded", 5s));
  // Matching from "level=" through " msg=" pins the colour to the level word alone, with the reset
  // before the next field.
  EXPECT_NE(core.process->output().find("level=\x1b[36minfo\x1b[0m msg="), std::string::npos) << core.process->output();
}

TEST(Logging, SecretsAppearOnlyWhenAskedFor) {
  struct Case {
    Env env;
    bool leaks;
  };
  // Comparing "was found" with the flag checks both directions: nothing leaks by default, and all
  // three texts show up when the switch is on.
  for (const Case& c : {Case{{}, false}, Case{{{"STANDIN_LOG_SECRETS", "1"}}, true}}) {
    SCOPED_TRACE(c.leaks);
    StartedCore core(c.env, "proxies:\n  - {name: n, type: trojan, server: 127.0.0.1, port: 9, password: trojan-pw}\n");
    ASSERT_TRUE(core.process->wait_for_output("configuration loaded", 5s));
    const std::string output = core.process->output();
    EXPECT_EQ(output.find(kSecret) != std::string::npos, c.leaks) << output;
    EXPECT_EQ(output.find("https://") != std::string::npos, c.leaks) << output;
    EXPECT_EQ(output.find("password=trojan-pw") != std::string::npos, c.leaks) << output;
  }
}

TEST(Logging, HostileLinesAppearOnlyWhenAskedFor) {
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    StartedCore core(asked ? Env{{"STANDIN_LOG_HOSTILE", "1"}} : Env{});
    ASSERT_TRUE(core.process->wait_for_output("configuration loaded", 5s));
    const std::string output = core.process->output();
    // Colour codes, a window title sequence, bytes that are not valid UTF-8, and HTML must arrive
    // unescaped, byte for byte.
    for (const std::string& raw : {std::string("msg=\x1b[31mred alert\x1b[0m"), std::string("\x1b]0;window title\x07"),
                                   std::string("bytes \xff\xfe and"), std::string("<img src=x onerror=\"alert(1)\">")}) {
      EXPECT_EQ(output.find(raw) != std::string::npos, asked) << raw;
    }
    const auto lines = lines_of(output);
    // The switch must also produce at least one line above 102400 bytes, and without it no line
    // may be that long.
    const bool long_line =
        std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.size() > 100 * 1024; });
    EXPECT_EQ(long_line, asked);
  }
}

TEST(Logging, ChatterWritesEveryLevelAtTheAskedRate) {
  StartedCore core(Env{{"STANDIN_LOG_LINES_PER_SECOND", "100"}});
  ASSERT_TRUE(core.process->wait_for_output("chatter line 0\"", 5s)) << core.process->output();
  std::this_thread::sleep_for(1s);
  std::map<std::string, int> by_level;
  for (const std::string& line : lines_of(core.process->output())) {
    if (line.find("msg=\"chatter line ") == std::string::npos) continue;
    // Skips the six characters of "level=" and reads up to the next space, so "level=info msg="
    // gives "info".
    const size_t level = line.find("level=") + 6;
    by_level[line.substr(level, line.find(' ', level) - level)] += 1;
  }
  int total = 0;
  for (const auto& [level, count] : by_level) total += count;
  // One second at 100 lines per second should give about 100; the wide band absorbs scheduling
  // delays on either side.
  EXPECT_GE(total, 80);
  EXPECT_LE(total, 150);
  // An even rotation of 100 lines gives 34, 33 and 33, and the bound is 100 / 3 - 1 = 32. A level
  // that never appeared is inserted as 0 by the map lookup and fails here.
  for (const char* level : {"info", "warning", "error"}) EXPECT_GE(by_level[level], total / 3 - 1) << level;
}

TEST(FaultSwitches, ExitAfterEndsWithCodeTwoOnceItLogged) {
  StartedCore core(Env{{"STANDIN_EXIT_AFTER_MS", "300"}});
  EXPECT_EQ(core.process->wait_exit(5s), 2);
  const auto lines = lines_of(core.process->output());
  EXPECT_GE(lines.size(), 3u);
  EXPECT_NE(lines.back().find("level=error"), std::string::npos) << core.process->output();
}

TEST(FaultSwitches, NoListenersLeavesOnlyTheController) {
  StartedCore core(Env{{"STANDIN_NO_LISTENERS", "1"}});
  // Waiting for the controller first makes the refused connections below evidence of absent
  // listeners, not of a core that is still starting.
  ASSERT_TRUE(wait_until([&] { return core.controller_answers(); }, 5s)) << core.process->output();
  EXPECT_FALSE(Connection("127.0.0.1", core.ports.http).connected());
  EXPECT_FALSE(Connection("127.0.0.1", core.ports.socks).connected());
}

TEST(FaultSwitches, StartDelayHoldsTheControllerBack) {
  StartedCore core(Env{{"STANDIN_START_DELAY_MS", "1500"}});
  // This message comes before the delay, so the two negative checks below must finish within the
  // 1500 ms that follow.
  ASSERT_TRUE(core.process->wait_for_output("stand-in core starting", 5s));
  EXPECT_FALSE(core.controller_answers());
  EXPECT_FALSE(Connection("127.0.0.1", core.ports.http).connected());
  EXPECT_TRUE(wait_until([&] { return core.controller_answers(); }, 5s)) << core.process->output();
  EXPECT_TRUE(Connection("127.0.0.1", core.ports.http).connected());
}

TEST(FaultSwitches, HangAfterStopsAnswersButKeepsTheProcess) {
  StartedCore core(Env{{"STANDIN_HANG_AFTER_MS", "700"}});
  ASSERT_TRUE(wait_until([&] { return core.controller_answers(); }, 5s)) << core.process->output();
  // The short read timeout keeps each probe of a hung controller to about 300 ms instead of the
  // default 2 s, leaving room for several within the limit.
  EXPECT_TRUE(wait_until([&] { return !core.controller_answers(300ms); }, 5s));
  // The kernel completes TCP handshakes for a listening socket even when the process accepts
  // nothing, so connecting still works during the hang.
  EXPECT_TRUE(Connection("127.0.0.1", core.ports.controller).connected());
  EXPECT_TRUE(core.process->running());
}

TEST(FaultSwitches, MalformedValuesAreRefused) {
  struct Case {
    const char* name;
    const char* value;
    std::string message;
  };
  // The last case is a proper number but too large: 100 is accepted by the chatter test, so the
  // upper limit lies somewhere between that and 20000.
  for (const Case& c : std::vector<Case>{
           {"STANDIN_EXIT_AFTER_MS", "soon", "STANDIN_EXIT_AFTER_MS must be a number of milliseconds"},
           {"STANDIN_START_DELAY_MS", "-5", "STANDIN_START_DELAY_MS must be a number of milliseconds"},
           {"STANDIN_NO_LISTENERS", "yes", "STANDIN_NO_LISTENERS must be 0 or 1"},
           {"STANDIN_LOG_LINES_PER_SECOND", "fast", "STANDIN_LOG_LINES_PER_SECOND must be a number of lines"},
           {"STANDIN_LOG_LINES_PER_SECOND", "20000", "STANDIN_LOG_LINES_PER_SECOND must be a number of lines"},
       }) {
    SCOPED_TRACE(c.name);
    StartedCore core(Env{{c.name, c.value}});
    EXPECT_EQ(core.process->wait_exit(5s), 1);
    EXPECT_NE(core.process->output().find(c.message), std::string::npos) << core.process->output();
  }
}

TEST(FaultSwitches, TheHomeDirectoryFileSetsWhatTheEnvironmentLeavesUnset) {
  struct Case {
    const char* label;
    Env env;
    std::string file;
    bool listeners;
  };
  // The first file also shows that comments, blank lines and spaces around "=" are tolerated. In
  // the second case an explicit "0" counts as set, so it overrides the file.
  for (const Case& c : std::vector<Case>{
           {"file alone", {}, "# a test's faults\n\nSTANDIN_NO_LISTENERS = 1\n", false},
           {"environment wins", {{"STANDIN_NO_LISTENERS", "0"}}, "STANDIN_NO_LISTENERS=1\n", true},
           {"last line wins", {}, "STANDIN_NO_LISTENERS=1\nSTANDIN_NO_LISTENERS=0\n", true},
       }) {
    SCOPED_TRACE(c.label);
    StartedCore core(c.env, "proxies: []\n", c.file);
    ASSERT_TRUE(wait_until([&] { return core.controller_answers(); }, 5s)) << core.process->output();
    EXPECT_EQ(Connection("127.0.0.1", core.ports.http).connected(), c.listeners);
  }
}

TEST(FaultSwitches, AMalformedSwitchFileStopsTheCore) {
  // In turn: a line with no "=", a name that is not a known switch (the final S is missing), and a
  // value outside 0 and 1.
  for (const char* file : {"STANDIN_NO_LISTENERS\n", "STANDIN_NO_LISTENER=1\n", "STANDIN_LOG_HOSTILE=2\n"}) {
    SCOPED_TRACE(file);
    StartedCore core(Env{}, "proxies: []\n", file);
    EXPECT_EQ(core.process->wait_exit(5s), 1);
    EXPECT_NE(core.process->output().find("level=error"), std::string::npos) << core.process->output();
  }
}

TEST(Lifecycle, ASecondCoreCannotTakeTheSamePorts) {
  StartedCore first(Env{});
  ASSERT_TRUE(wait_until([&] { return first.controller_answers(); }, 5s)) << first.process->output();
  // Must match the file name StartedCore writes; reusing that configuration is what makes the
  // second core ask for the same ports.
  const std::string file = first.home.path() + "/config.yaml";
  CoreProcess second({"-d", first.home.path(), "-f", file});
  // Both messages are expected, so a failed controller must not keep the core from trying, and
  // reporting, the proxy listener.
  for (const std::string& failure :
       {"controller failed: listen tcp 127.0.0.1:" + std::to_string(first.ports.controller),
        "HTTP proxy listener failed: listen tcp 127.0.0.1:" + std::to_string(first.ports.http)}) {
    EXPECT_TRUE(second.wait_for_output(failure, 5s)) << second.output();
  }
}

TEST(Lifecycle, RefusesToRunABrokenConfiguration) {
  // The unclosed bracket is a YAML syntax error, which ends the core with code 1, whereas a bad
  // command line gives 2.
  StartedCore core(Env{}, "proxies: [\n");
  EXPECT_EQ(core.process->wait_exit(5s), 1);
  EXPECT_NE(core.process->output().find("level=error msg=\"configuration error: yaml: line"), std::string::npos)
      << core.process->output();
  EXPECT_FALSE(Connection("127.0.0.1", core.ports.controller).connected());
}

TEST(Lifecycle, UnknownFlagsAreAUsageError) {
  CoreProcess process({"-x", "-d", "/tmp"});
  EXPECT_EQ(process.wait_exit(5s), 2);
  EXPECT_NE(process.output().find("unknown flag: -x"), std::string::npos) << process.output();
}

TEST(Lifecycle, TerminationSignalEndsCleanly) {
  StartedCore core(Env{});
  // Signalling only after loading ensures that a running core handles SIGTERM; during early
  // startup the default action could kill the process with no exit code of 0.
  ASSERT_TRUE(core.process->wait_for_output("configuration loaded", 5s));
  core.process->signal(SIGTERM);
  EXPECT_EQ(core.process->wait_exit(5s), 0);
  EXPECT_NE(core.process->output().find("exiting"), std::string::npos);
}

}  // namespace
}  // namespace standin_test
