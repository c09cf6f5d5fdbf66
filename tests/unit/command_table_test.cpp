/*
 * Checks CommandTable from registration to reply: it decodes JSON arguments by their declared
 * types, runs the body on the caller's thread or off it, and turns results, errors and exceptions
 * into a CommandReply. The fixture registers one small command per behaviour, and call() makes the
 * callback-based invoke look like a blocking function. Bodies that take arguments pass through
 * record(), whose counter shows whether a body ran at all.
 */
#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/command_table.h"
#include "util/runtime.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;

// Members are destroyed in reverse order, so the counter and the table go before runtime_. The
// registered lambdas hold `this`, which means the table must not run them once the fixture is
// gone.
class CommandTableTest : public ::testing::Test {
 protected:
  CommandTableTest() {
    // The descriptor after the lambda gives the JSON key and the type to decode. Its position ties
    // it to the lambda's parameter, so descriptors must be in parameter order.
    table_.add(
        "takes_string", [this](const std::string& s) { return record(nlohmann::json(s)); }, arg::string("name"));
    table_.add("takes_bool", [this](bool b) { return record(nlohmann::json(b)); }, arg::boolean("enabled"));
    table_.add("takes_u16", [this](std::uint16_t n) { return record(nlohmann::json(n)); }, arg::u16("port"));
    table_.add("takes_u32", [this](std::uint32_t n) { return record(nlohmann::json(n)); }, arg::u32("curVersion"));
    table_.add(
        "takes_optional",
        [this](const std::string& proxy, std::optional<bool> close, std::optional<std::string> url) {
          // An absent optional is written as JSON null, which lets a test see that the body got an
          // empty optional and not false or an empty string.
          return record(nlohmann::json{{"proxy", proxy},
                                       {"close", close ? nlohmann::json(*close) : nlohmann::json()},
                                       {"url", url ? nlohmann::json(*url) : nlohmann::json()}});
        },
        arg::string("proxy"), arg::optional_boolean("closeConnections"), arg::optional_string("url"));
    table_.add("fails", [] { return Status(make_error("it broke")); });
    // One body throws a std::exception, whose message can be passed on, and the next throws an
    // int, which carries none. The second is synchronous, so both ways of running a body are
    // covered.
    table_.add("throws", []() -> Status { throw std::runtime_error("File name too long"); });
    table_.add_synchronous("throws_on_caller_thread", []() -> Status { throw 42; });
    table_.add_synchronous("on_caller_thread", [] {
      // A thread id has no JSON form, so its hash is returned as a number; the caller can compute
      // the same hash for itself.
      return Result<nlohmann::json>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    });
  }

  Result<nlohmann::json> record(nlohmann::json value) {
    // The counter is atomic because commands added with add() run off the test's thread while the
    // test reads it.
    ++body_runs_;
    return value;
  }

  // Blocks until the reply arrives. The callback refers to a promise on this stack frame, which
  // stays valid because the function waits for it before returning. A command must answer exactly
  // once: with no answer the test would hang, and a second set_value would throw.
  CommandReply call(const std::string& name, const std::string& args) {
    std::promise<CommandReply> reply;
    table_.invoke(name, args, runtime_, [&reply](CommandReply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }

  Runtime runtime_;
  CommandTable table_;
  std::atomic<int> body_runs_{0};
};

TEST_F(CommandTableTest, AnExceptionFromABodyBecomesThatCommandsErrorAndTheTableGoesOn) {
  const CommandReply thrown = call("throws", "{}");
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().text, "internal error: File name too long");
  const CommandReply odd = call("throws_on_caller_thread", "{}");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().text, "internal error: unknown exception");
  // A normal command after the two throwing ones shows that neither exception left the table or
  // its runtime unusable.
  EXPECT_TRUE(call("takes_bool", R"({"enabled": true})"));
}

// Numbers are refused just past their range, 65536 for u16 and 4294967296 for u32, and are never
// converted from strings or fractions. Malformed JSON, an array in place of an object and an
// unknown command must also come back as replies, not as exceptions.
TEST_F(CommandTableTest, RefusesBadArgumentsBeforeTheBodyRuns) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"takes_string", "{}", "invalid args `name` for command `takes_string`: missing required key name"},
      {"takes_string", R"({"name": 5})", "invalid args `name` for command `takes_string`: invalid type: integer `5`, expected a string"},
      {"takes_bool", R"({"enabled": "true"})", "invalid type: string \"true\", expected a boolean"},
      {"takes_bool", R"({"enabled": null})", "invalid type: null, expected a boolean"},
      {"takes_u16", R"({"port": 65536})", "invalid value: integer `65536`, expected u16"},
      {"takes_u16", R"({"port": -1})", "invalid value: integer `-1`, expected u16"},
      {"takes_u16", R"({"port": 80.5})", "invalid type: floating point `80.5`, expected u16"},
      {"takes_u32", R"({"curVersion": "30010"})", "invalid type: string \"30010\", expected u32"},
      {"takes_u32", R"({"curVersion": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"takes_optional", R"({"proxy": "HK", "closeConnections": "yes"})", "invalid args `closeConnections`"},
      {"takes_optional", R"({"closeConnections": true})", "missing required key proxy"},
      {"takes_bool", "[true]", "invalid args for command `takes_bool`: expected an object of named arguments"},
      {"takes_bool", "{\"enabled\": tru", "invalid args for command `takes_bool`: the arguments are not valid JSON"},
      {"no_such_command", "{}", "command no_such_command not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const CommandReply reply = call(c.command, c.args);
    ASSERT_FALSE(reply.ok());
    // A substring match lets some rows spell out the whole message and others just the part that
    // differs between types.
    EXPECT_THAT(reply.error().text, HasSubstr(c.error));
  }
  // The takes_* commands all count in record(), so zero proves that no refused call got as far as
  // its body.
  EXPECT_EQ(body_runs_.load(), 0);
}

// Covers the accepted edges, 0 and 65535 for u16 and 4294967295 for u32. An unknown key such as
// "extra" is ignored, and an optional argument given as null is the same as one left out.
TEST_F(CommandTableTest, DecodesEveryArgumentType) {
  struct Case {
    const char* command;
    const char* args;
    const char* result;
  };
  const Case cases[] = {
      {"takes_string", R"({"name": "🇭🇰 香港 01", "extra": 1})", R"("🇭🇰 香港 01")"},
      {"takes_bool", R"({"enabled": false})", "false"},
      {"takes_u16", R"({"port": 65535})", "65535"},
      {"takes_u16", R"({"port": 0})", "0"},
      {"takes_u32", R"({"curVersion": 4294967295})", "4294967295"},
      {"takes_optional", R"({"proxy": "HK"})", R"({"close":null,"proxy":"HK","url":null})"},
      {"takes_optional", R"({"proxy": "HK", "closeConnections": null, "url": null})",
       R"({"close":null,"proxy":"HK","url":null})"},
      {"takes_optional", R"({"proxy": "HK", "closeConnections": true, "url": "https://x"})",
       R"({"close":true,"proxy":"HK","url":"https://x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const CommandReply reply = call(c.command, c.args);
    ASSERT_TRUE(reply.ok()) << reply.error().text;
    // The reply is compared as serialized text. nlohmann::json keeps object keys sorted, so
    // "close" comes before "proxy" whatever order the body used.
    EXPECT_EQ(reply->text, c.result);
  }
}

// An empty string is not valid JSON, yet it must count as "no arguments" here. Getting "it broke"
// proves the body ran, as a decoding error would have a different text.
TEST_F(CommandTableTest, CommandsWithoutArgumentsAcceptNoObjectAtAll) {
  for (const char* args : {"", "null", "{}"}) {
    const CommandReply reply = call("fails", args);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().text, "it broke");
  }
}

TEST_F(CommandTableTest, DescribesEachCommandsArgumentsSoToolsCanExerciseThem) {
  const auto names = table_.names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // A superset match leaves room for the throwing commands, which the fixture registers too but
  // this list omits.
  EXPECT_THAT(names, ::testing::IsSupersetOf({"fails", "on_caller_thread", "takes_bool", "takes_optional",
                                             "takes_string", "takes_u16", "takes_u32"}));
  // Arguments are described in registration order, not sorted; the last field is true for those
  // that may be left out.
  EXPECT_EQ(table_.arguments("takes_optional"),
            (std::vector<ArgSpec>{{"proxy", ArgType::string, false},
                                  {"closeConnections", ArgType::boolean, true},
                                  {"url", ArgType::string, true}}));
  EXPECT_EQ(table_.arguments("takes_u16"), (std::vector<ArgSpec>{{"port", ArgType::u16, false}}));
  EXPECT_EQ(table_.arguments("takes_u32"), (std::vector<ArgSpec>{{"curVersion", ArgType::u32, false}}));
  EXPECT_TRUE(table_.arguments("fails").empty());
  // An unknown command gives the same empty list as a command without arguments, so this call
  // cannot be used to test whether a name exists.
  EXPECT_TRUE(table_.arguments("no_such_command").empty());
}

// The first half compares hashes, because the reply can carry only JSON. The second half needs no
// reply: the body hands its real thread id to a promise.
TEST_F(CommandTableTest, SynchronousCommandsAnswerOnTheCallersThreadOthersOffIt) {
  const auto caller = std::hash<std::thread::id>{}(std::this_thread::get_id());
  EXPECT_EQ(call("on_caller_thread", "{}")->text, std::to_string(caller));

  std::promise<std::thread::id> ran_on;
  CommandTable table;
  table.add("where", [&ran_on] {
    ran_on.set_value(std::this_thread::get_id());
    return Status{};
  });
  // The reply is dropped, so the test waits on ran_on, which the body itself sets.
  table.invoke("where", "{}", runtime_, [](CommandReply) {});
  EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace quorvel
