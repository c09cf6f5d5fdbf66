// The sign-in page's remembered password in the operating system's store: a
// real Secret Service, the private keyring of scripts/with-keyring, reached
// through the command table as the page reaches it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/credential_commands.h"
#include "support/headless_backend.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "util/files.h"
#include "util/subprocess.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using testing::EventRecorder;
using testing::HeadlessBackend;
using testing::Invocation;
using testing::TempDir;
using testing::TestApp;

// Written out here as other programs would have to spell it, so a different name in the program
// makes the secret-tool lookup below fail.
constexpr const char* kSchemaName = "com.quorvel.desktop.Password";

// Tests share one keyring; an e-mail of this test's own keeps them apart.
std::string own_email(const std::string& name) {
  return name + "." + std::to_string(::getpid()) + "@quorvel.test";
}

// These two build the answer shape that HeadlessBackend::invoke also returns, so tests in this
// process and tests of the separate program compare against the same values. ok(nullptr) is
// success with nothing to return.
json ok(const json& value) { return {{"ok", true}, {"value", value}}; }
json refused(const std::string& text) { return {{"ok", false}, {"error", text}}; }

// An ASSERT leaves just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
// well. The null check comes first because a std::string cannot be made from a null pointer.
void expect_secret_service() {
  const char* store = std::getenv("QUORVEL_CREDENTIAL_STORE");
  ASSERT_TRUE(store != nullptr && std::string(store) == "secret-service")
      << "these tests save passwords, so they run only against the private keyring of scripts/with-keyring";
}

// The back end in-process, as the page's commands see it.
class SavedPassword : public ::testing::Test {
 protected:
  // The keyring check comes before the app is set up, so a run without the private keyring stops
  // before any password is saved.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(expect_secret_service());
    ASSERT_TRUE(app_.setup().ok());
  }

  // Turns the in-process result into the answer shape above. An error has to be a string here; any
  // other JSON type would make the conversion throw.
  json call(const std::string& command, const json& args) {
    const Invocation answer = app_.invoke(command, args);
    return answer.ok ? ok(answer.value) : refused(answer.value.get<std::string>());
  }
  json get(const std::string& email) { return call("get_saved_password", {{"email", email}}); }
  json save(const std::string& email, const std::string& password) {
    return call("save_password", {{"email", email}, {"password", password}});
  }
  json remove(const std::string& email) { return call("delete_saved_password", {{"email", email}}); }

  TestApp app_;
};

// Another program's view of the keyring.
subprocess::Output secret_tool(const std::vector<std::string>& args) {
  // A tool that cannot be started is recorded as a failure, and an empty output lets the test
  // continue. The exit status is not looked at here; a caller that cares checks succeeded().
  auto ran = subprocess::run("secret-tool", args);
  if (!ran) ADD_FAILURE() << "secret-tool: " << ran.error().text;
  return ran ? *ran : subprocess::Output{};
}

// One e-mail goes through its whole life, so the order of the steps matters. A password that was
// deleted reads the same as one that was never saved: success with null.
TEST_F(SavedPassword, SavesReadsBackOverwritesAndDeletes) {
  const std::string email = own_email("cycle");
  EXPECT_EQ(get(email), ok(nullptr)) << "nothing is kept yet";
  EXPECT_EQ(save(email, "first password"), ok(nullptr));
  EXPECT_EQ(get(email), ok("first password"));
  EXPECT_EQ(save(email, "second password"), ok(nullptr));
  EXPECT_EQ(get(email), ok("second password")) << "saving again replaces";
  EXPECT_EQ(remove(email), ok(nullptr));
  EXPECT_EQ(get(email), ok(nullptr));
  EXPECT_EQ(remove(email), ok(nullptr)) << "deleting what is not kept is no failure";
}

TEST_F(SavedPassword, EachEmailKeepsItsOwnPassword) {
  const std::string base = own_email("own");
  // E-mails that a loose match (case, prefix, trimming) would confuse.
  const std::vector<std::string> emails = {base, "O" + base.substr(1), "X" + base, base + ".extra", " " + base,
                                           base + " "};
  // Everything is saved before anything is read. If two of these e-mails shared an item, the later
  // save would replace the earlier password, and the loop below would find the wrong number.
  for (std::size_t i = 0; i < emails.size(); ++i) {
    ASSERT_EQ(save(emails[i], "password " + std::to_string(i)), ok(nullptr)) << emails[i];
  }
  for (std::size_t i = 0; i < emails.size(); ++i) {
    EXPECT_EQ(get(emails[i]), ok("password " + std::to_string(i))) << "'" << emails[i] << "'";
  }
  ASSERT_EQ(remove(base), ok(nullptr));
  EXPECT_EQ(get(base), ok(nullptr));
  // Starts at 1 because entry 0 is `base`, which has just been deleted.
  for (std::size_t i = 1; i < emails.size(); ++i) {
    EXPECT_EQ(get(emails[i]), ok("password " + std::to_string(i))) << "deleting one leaves '" << emails[i] << "'";
  }
}

TEST_F(SavedPassword, TextsRoundTripUnchanged) {
  std::string controls;
  // Collects the characters 1 to 31, and 127 is added after the loop. NUL is left out because the
  // text also becomes part of the e-mail, where it is refused; for passwords it is tested
  // separately below.
  for (char c = 1; c < 0x20; ++c) controls += c;
  controls += '\x7f';
  struct Case {
    const char* label;
    std::string text;
  };
  // The "e" followed by a combining accent would change if something normalised the text. The
  // empty case must come back as an empty string and not as null, which stands for nothing kept.
  const std::vector<Case> cases = {
      {"unicode", "密码 пароль كلمة🔐 e\u0301"},
      {"control characters", controls},
      {"quotes, backslashes and JSON", R"(" \" \\ {"a": [1]} ' `)"},
      {"surrounding spaces", "  padded  "},
      {"1 MiB", std::string(1 << 20, 'p')},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The same text as part of the e-mail, which the store keeps as an attribute.
    const std::string email = own_email(std::string("text-") + c.label) + c.text;
    // The label makes the e-mail differ from case to case, so no case can read back what another
    // one saved.
    ASSERT_EQ(save(email, c.text), ok(nullptr));
    EXPECT_EQ(get(email), ok(c.text));
  }
  const std::string with_nul = own_email("nul-in-password");
  // The length 12 is six characters, the NUL and five more. Without it the literal would end at
  // "before".
  ASSERT_EQ(save(with_nul, std::string("before\0after", 12)), ok(nullptr));
  EXPECT_EQ(get(with_nul), ok(std::string("before\0after", 12))) << "the password is kept whole, not as a C string";
}

TEST_F(SavedPassword, AnEmailWithANulIsRefusedAndLeavesTheShorterOneAlone) {
  const std::string email = own_email("nul");
  ASSERT_EQ(save(email, "kept"), ok(nullptr));
  // Read as a C string, this e-mail would end at the NUL and equal `email`. The save would then
  // overwrite "kept" and the delete would remove it, which the last check would notice.
  const std::string with_nul = email + std::string(1, '\0') + "tail";
  const std::string cause = "an e-mail with a NUL character cannot be kept in the Secret Service";
  // The cause is the same for all three commands; just the prefix tells which one failed.
  EXPECT_EQ(save(with_nul, "other"), refused("save password: " + cause));
  EXPECT_EQ(get(with_nul), refused("read saved password: " + cause));
  EXPECT_EQ(remove(with_nul), refused("delete saved password: " + cause));
  EXPECT_EQ(get(email), ok("kept"));
}

TEST_F(SavedPassword, ArgumentsAreCheckedBeforeTheStore) {
  const std::string email = own_email("args");
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // The messages use their own words for JSON types: an array is a sequence and an object is a
  // map. Null counts as a wrong type, not as a missing key.
  const std::vector<Case> cases = {
      {"get_saved_password", json::object(), "invalid args `email` for command `get_saved_password`: missing required key email"},
      {"get_saved_password", {{"email", 5}}, "invalid args `email` for command `get_saved_password`: invalid type: integer `5`, expected a string"},
      {"save_password", {{"password", "p"}}, "invalid args `email` for command `save_password`: missing required key email"},
      {"save_password", {{"email", email}}, "invalid args `password` for command `save_password`: missing required key password"},
      {"save_password", {{"email", email}, {"password", nullptr}}, "invalid args `password` for command `save_password`: invalid type: null, expected a string"},
      {"save_password", {{"email", json::array({email})}, {"password", "p"}}, "invalid args `email` for command `save_password`: invalid type: sequence, expected a string"},
      {"delete_saved_password", {{"email", json::object()}}, "invalid args `email` for command `delete_saved_password`: invalid type: map, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call(c.command, c.args), refused(c.error));
  }
  // Two of the cases carry a valid e-mail with a missing or null password, and they must not leave
  // an empty item behind.
  EXPECT_EQ(get(email), ok(nullptr)) << "no refused call saved anything";
}

TEST_F(SavedPassword, TheItemIsTheOperatingSystemsForOtherProgramsToSee) {
  const std::string email = own_email("outside");
  // Saved twice on purpose: the lookup must give the newer text, and the search must find one
  // item, not two.
  ASSERT_EQ(save(email, "seen outside"), ok(nullptr));
  ASSERT_EQ(save(email, "seen outside again"), ok(nullptr));
  const auto lookup = secret_tool({"lookup", "xdg:schema", kSchemaName, "email", email});
  EXPECT_EQ(lookup.out, "seen outside again");

  const auto search = secret_tool({"search", "--all", "xdg:schema", kSchemaName, "email", email});
  std::size_t items = 0;
  // In the search output an item starts with a line beginning "[/". This loop finds those that
  // follow a line break, and the test after it adds one at the very start of the text. With "[/a]"
  // on the first line and "[/b]" on a later one, the count is 1 + 1 = 2.
  for (std::size_t at = search.out.find("\n[/"); at != std::string::npos; at = search.out.find("\n[/", at + 1)) ++items;
  if (search.out.starts_with("[/")) ++items;
  EXPECT_EQ(items, 1u) << "one item per e-mail:\n" << search.out;

  // Deleted behind the program's back, so a copy held in memory would still answer with the old
  // password.
  ASSERT_TRUE(secret_tool({"clear", "xdg:schema", kSchemaName, "email", email}).succeeded());
  EXPECT_EQ(get(email), ok(nullptr)) << "nothing is kept in the back end itself";
}

TEST_F(SavedPassword, NoPageEventCarriesThePasswordOrTheEmail) {
  const std::string email = own_email("events");
  // The process number makes the text distinctive, so a match in a payload would not be a
  // coincidence.
  const std::string password = "event-secret-" + std::to_string(::getpid());
  ASSERT_EQ(save(email, password), ok(nullptr));
  ASSERT_EQ(get(email), ok(password));
  ASSERT_EQ(remove(email), ok(nullptr));
  // The password is rightly part of the command's answer; it must not also be in what is sent to
  // the page as events.
  for (const auto& [event, payload] : app_.shell().page_events()) {
    EXPECT_THAT(payload, Not(HasSubstr(password))) << event;
    EXPECT_THAT(payload, Not(HasSubstr(email))) << event;
  }
}

// Every file below `root` but `skip` whose content holds `text`.
std::vector<std::string> files_holding(const fs::path& root, const fs::path& skip, const std::string& text) {
  std::vector<std::string> found;
  std::error_code error;
  // Uses the overloads that report through `error`, because the program may still be changing its
  // files during the walk. An entry that cannot be read is passed over, while a failed step ends
  // the walk.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (it->path() == skip || !it->is_regular_file(error)) continue;
    const auto content = files::read_file(it->path());
    if (content && content->find(text) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

// The program itself, whose standard error is its log; `dir_` is its HOME and data.
class SavedPasswordProcess : public ::testing::Test {
 protected:
  // Outlives the back end that a test creates in its body, so the directory is still there when
  // that program stops.
  TempDir dir_;
};

TEST_F(SavedPasswordProcess, ThePasswordReachesNoLogEventOrFile) {
  ASSERT_NO_FATAL_FAILURE(expect_secret_service());
  HeadlessBackend backend(dir_.path(), {}, {"SPDLOG_LEVEL=trace"});  // at its most talkative
  ASSERT_TRUE(backend.up());
  // Opened before the first command, so that the events of the save are recorded too.
  EventRecorder events(backend.port());
  ASSERT_TRUE(events.open());

  const std::string email = own_email("traceless");
  const std::string password = "log-secret-" + std::to_string(::getpid());
  EXPECT_EQ(backend.invoke("save_password", {{"email", email}, {"password", password}}), ok(nullptr));
  EXPECT_EQ(backend.invoke("get_saved_password", {{"email", email}}), ok(password));
  // A refusal by the store, whose text and log line must not quote what it refused.
  const std::string with_nul = email + std::string(1, '\0');
  EXPECT_EQ(backend.invoke("save_password", {{"email", with_nul}, {"password", password}})["ok"], false);
  EXPECT_EQ(backend.invoke("delete_saved_password", {{"email", email}}), ok(nullptr));
  // Events the commands might have caused come before this one's answer.
  EXPECT_EQ(backend.invoke("set_auto_connect", {{"enabled", true}})["ok"], true);
  // Works as a marker: once connection-changed has arrived, events sent before it have arrived as
  // well. Searching earlier could miss one still on its way.
  ASSERT_TRUE(testing::eventually([&] { return events.received().find("connection-changed") != std::string::npos; }));
  events.stop();

  const std::string log = backend.child().stderr_text();
  // Guards the checks below, which an empty log would also pass.
  EXPECT_THAT(log, HasSubstr("save password:")) << "the log does record the refusal";
  // `email` is also the beginning of the refused e-mail with the NUL, so searching for it covers
  // both. The walk skips stderr.log because the log is searched on its own.
  for (const std::string& secret : {password, email}) {
    EXPECT_THAT(log, Not(HasSubstr(secret)));
    EXPECT_THAT(events.received(), Not(HasSubstr(secret)));
    EXPECT_THAT(files_holding(dir_.path(), dir_.path() / "stderr.log", secret), ::testing::IsEmpty());
  }
}

TEST_F(SavedPasswordProcess, WithoutAReachableStoreNothingIsRememberedAndTheProgramStillStarts) {
  struct Case {
    const char* label;
    std::vector<std::string> env;
  };
  // The first case asks for the store but points the session bus at a path where nothing exists;
  // the second turns the store off. Both must behave alike. The environment is given to the
  // program directly, so this test does not need the private keyring.
  const std::vector<Case> cases = {
      {"no session bus", {"QUORVEL_CREDENTIAL_STORE=secret-service",
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_.path() / "no-bus").string()}},
      {"no store chosen", {"QUORVEL_CREDENTIAL_STORE=none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh directory per case, declared before the back end so that it is removed after the
    // program has ended.
    const TempDir dir;
    HeadlessBackend backend(dir.path(), {}, c.env);
    ASSERT_TRUE(backend.up());
    const std::string email = own_email("unreachable");
    // Saving reports the missing store, since the user would otherwise believe the password was
    // kept. Reading and deleting succeed with null, as they do when nothing is saved.
    EXPECT_EQ(backend.invoke("save_password", {{"email", email}, {"password", "never kept"}}),
              refused(kNoCredentialStore));
    EXPECT_EQ(backend.invoke("get_saved_password", {{"email", email}}), ok(nullptr));
    EXPECT_EQ(backend.invoke("delete_saved_password", {{"email", email}}), ok(nullptr));
    EXPECT_THAT(backend.child().stderr_text(), Not(HasSubstr("never kept")));
  }
}

}  // namespace
}  // namespace quorvel
