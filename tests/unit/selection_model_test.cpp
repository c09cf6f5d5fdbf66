/*
 * Checks the way from a configuration and a GET /proxies answer to what a proxy mode offers.
 * parse_proxy_config gives the groups in file order, ProxiesAnswer holds the core's proxies, and
 * selection_state joins both into the selector, its choice and its nodes; validate_selection,
 * preferred_node and reset_plan then build on such results. ParserKeeper is the shared state: it
 * lends a parser to an answer, the parser stays with a selection made from that answer, and it
 * returns when the holder ends. Tests with a keeper therefore depend on the scope and order in
 * which answers end.
 */
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "proxy/selection_model.h"
#include "support/yaml_merge_chain.h"

namespace quorvel::proxy_mode {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;

// Gives a success a text of its own, so a call that should have failed shows up as a readable
// mismatch against the expected error.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "(succeeded)" : result.error().text;
}

// The caller owns the returned answer; with a keeper, the end of that answer is what hands the
// parser back, so where a test stores or drops the result matters.
ProxiesAnswer parse_ok(const std::string& body, ParserKeeper* keeper = nullptr) {
  auto answer = ProxiesAnswer::parse(body, keeper);
  if (!answer) ADD_FAILURE() << answer.error().text << "\n" << body;
  return std::move(answer).value();
}

ProxyConfig config_ok(std::string_view yaml) {
  auto config = parse_proxy_config(yaml);
  if (!config) ADD_FAILURE() << config.error().text << "\n" << yaml;
  // GoogleTest's fatal assertions need a function returning void, so a failure is recorded above
  // and the test goes on with an empty configuration.
  return config ? std::move(config).value() : ProxyConfig{};
}

// Entries as the core writes them.
json node_entry(const std::string& type = "Shadowsocks") {
  // There is no "name" key here, so a selection has to add one when it writes the node. The
  // default nlohmann object sorts its keys: alive, extra, history, type, udp.
  return {{"type", type}, {"udp", true}, {"alive", true}, {"history", json::array()}, {"extra", json::object()}};
}

json group_entry(const std::string& type, const std::vector<std::string>& members,
                 std::optional<std::string> now = std::nullopt) {
  json entry = {{"type", type}, {"all", members}, {"history", json::array()}};
  // Without a choice the key is left out altogether, not written as null.
  if (now) entry["now"] = *now;
  return entry;
}

// The core's built-ins, always present.
json builtins() {
  // None of these counts as a node, so they can join any answer without changing the expected node
  // lists.
  return {{"DIRECT", node_entry("Direct")},
          {"REJECT", node_entry("Reject")},
          {"REJECT-DROP", node_entry("RejectDrop")},
          {"COMPATIBLE", node_entry("Compatible")},
          {"PASS", node_entry("Pass")}};
}

// Counts from 1 and includes the last number: numbered("N", 2) gives N1 and N2, and a count of 0
// gives an empty list.
std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

// The proxies come out sorted by name, not in the order a test added them. Where the order of keys
// matters, the body is written as text instead.
std::string answer_text(const json& proxies) { return json{{"proxies", proxies}}.dump(); }

TEST(ProxyModeNames, OnlyTheThreeLowerCaseNamesParse) {
  for (const ProxyMode mode : {ProxyMode::Smart, ProxyMode::Global, ProxyMode::Advanced}) {
    EXPECT_EQ(parse_mode(mode_name(mode)), mode) << mode_name(mode);
  }
  // The round trip above would also pass with other spellings, so the exact names are pinned here.
  EXPECT_EQ(mode_name(ProxyMode::Smart), "smart");
  EXPECT_EQ(mode_name(ProxyMode::Global), "global");
  EXPECT_EQ(mode_name(ProxyMode::Advanced), "advanced");
  for (const char* text : {"Smart", "GLOBAL", "rule", "", " smart"}) EXPECT_EQ(parse_mode(text), std::nullopt) << text;
}

TEST(ParseProxyConfig, ReadsGroupsInFileOrderWithDefaultsAndIgnoresOtherKeys) {
  const ProxyConfig config = config_ok(R"(mixed-port: 7890
proxies:
  - {name: HK, type: ss, server: hk.example, port: 443}
proxy-groups:
  - name: 🚀 Proxy
    type: select
    proxies: [HK, DIRECT]
    url: http://example.com
  - {name: Auto, type: url-test, interval: 300}
  - name: Bare
rules: [MATCH,DIRECT]
)");
  // Fatal, because the lines below index the groups and would read past the end of a shorter list.
  ASSERT_EQ(config.groups.size(), 3u);
  EXPECT_EQ(config.groups[0].name, "🚀 Proxy");
  EXPECT_EQ(config.groups[0].type, "select");
  EXPECT_THAT(config.groups[0].proxies, ElementsAre("HK", "DIRECT"));
  EXPECT_EQ(config.groups[1].name, "Auto");
  EXPECT_TRUE(config.groups[1].proxies.empty());
  // A group without a type is read with an empty one; a missing name, by contrast, is an error.
  EXPECT_EQ(config.groups[2].type, "");

  // No key, a null value and an empty list all mean no groups. config_ok also records a failure if
  // one of them is refused.
  for (const char* empty : {"", "mode: rule\n", "proxy-groups:\n", "proxy-groups: []\n"}) {
    EXPECT_TRUE(config_ok(empty).groups.empty()) << empty;
  }
}

TEST(ParseProxyConfig, FollowsAliasesToWhatTheyStandFor) {
  // Aliases stand in four places: for a type, for a whole member list, for one member inside a
  // list and for an entire group. The anchor "main" sits on a name, so Media's first member
  // resolves to "Main".
  const ProxyConfig config = config_ok(R"(members: &members [HK, US]
kind: &kind select
shared: &shared {name: Shared, type: fallback, proxies: [US]}
proxy-groups:
  - {name: &main Main, type: *kind, proxies: *members}
  - {name: Media, type: select, proxies: [*main, HK]}
  - *shared
)");
  ASSERT_EQ(config.groups.size(), 3u);
  EXPECT_EQ(config.groups[0].type, "select");
  EXPECT_THAT(config.groups[0].proxies, ElementsAre("HK", "US"));
  EXPECT_THAT(config.groups[1].proxies, ElementsAre("Main", "HK"));
  EXPECT_EQ(config.groups[2].name, "Shared");
  EXPECT_THAT(config.groups[2].proxies, ElementsAre("US"));
}

TEST(ParseProxyConfig, TakesKeysFromMergesUnlessTheGroupWritesThem) {
  // Auto would be a "select" group if its two merges were listed the other way round, and would
  // have two members if its own list did not win. The mapping "loop" merges itself, so the reader
  // has to notice that it is already inside it; Odd is then left with nothing but its name.
  const ProxyConfig config = config_ok(R"(base: &base {type: select, proxies: [HK, US]}
auto: &auto {type: url-test}
loop: &loop {<<: *loop}
proxy-groups:
  - {<<: *base, name: Main}
  - {<<: [*auto, *base], name: Auto, proxies: [US]}
  - {<<: *loop, name: Odd}
)");
  ASSERT_EQ(config.groups.size(), 3u);
  EXPECT_EQ(config.groups[0].type, "select");
  EXPECT_THAT(config.groups[0].proxies, ElementsAre("HK", "US"));
  EXPECT_EQ(config.groups[1].type, "url-test") << "the first merge that has the key wins";
  EXPECT_THAT(config.groups[1].proxies, ElementsAre("US")) << "keys written in the group win";
  EXPECT_EQ(config.groups[2].type, "") << "a merge of itself ends";
}

TEST(ParseProxyConfig, MergesSharedAtEveryLevelAreReadOnce) {
  // At 40 levels there are 2^40 merge paths, about 1.1 trillion, so a reader that walks them one
  // by one does not finish. At 20 levels there are about a million.
  for (const int levels : {20, 40}) {
    const std::string top = "*m" + std::to_string(levels);
    const ProxyConfig config = config_ok("base: &base {type: select, proxies: [HK, US]}\n" +
                                         testing::merge_chain(levels) + "proxy-groups:\n  - {<<: [" + top +
                                         ", *base], name: Deep}\n  - {<<: " + top + ", name: Bare}\n");
    ASSERT_EQ(config.groups.size(), 2u) << levels;
    // The chain ends in an empty mapping and yields no type, so the search must go on past it to
    // the second merge, "base". Bare has no second merge and stays empty.
    EXPECT_EQ(config.groups[0].type, "select") << levels;
    EXPECT_THAT(config.groups[0].proxies, ElementsAre("HK", "US")) << levels;
    EXPECT_EQ(config.groups[1].type, "") << levels;
    EXPECT_TRUE(config.groups[1].proxies.empty()) << levels;
  }
}

TEST(ParseProxyConfig, RefusesGroupsItCannotRead) {
  // Indexes in the messages count from 0: in the third row the first group is fine and the second
  // lacks its name, hence proxy-groups[1].
  const std::pair<const char*, const char*> cases[] = {
      {"proxy-groups: {name: A}\n", "proxy-groups: not a list"},
      {"proxy-groups: [plain]\n", "proxy-groups[0]: not a mapping"},
      {"proxy-groups:\n  - {name: A}\n  - {type: select}\n", "proxy-groups[1]: missing name"},
      {"proxy-groups: [{name: [A]}]\n", "proxy-groups[0].name: not a text"},
      {"proxy-groups: [{name: A, proxies: B}]\n", "proxy-groups[0].proxies: not a list"},
      {"proxy-groups: [{name: A, proxies: [B, {C: 1}]}]\n", "proxy-groups[0].proxies[1]: not a text"},
      {"- a list\n", "the configuration is not a mapping"},
  };
  for (const auto& [yaml, error] : cases) EXPECT_EQ(error_of(parse_proxy_config(yaml)), error) << yaml;
  // The reader's own words for text that is not YAML.
  EXPECT_NE(error_of(parse_proxy_config("proxy-groups: [unclosed\n")), "(succeeded)");
  // From m64 down to m0 there are 64 merges, and the group's own merge of m64 makes 65. The chains
  // of 20 and 40 levels in the test above stay within the limit.
  EXPECT_EQ(error_of(parse_proxy_config(testing::merge_chain(64) + "proxy-groups: [{<<: *m64, name: A}]\n")),
            "yaml merges nest deeper than 64 levels");
}

TEST(ProxiesAnswer, KeepsTheProxiesObjectAndNamesWhatIsMissing) {
  const ProxiesAnswer answer = parse_ok(R"({"proxies":{"HK":{"type":"Vmess"},"DIRECT":{"type":"Direct"}}})");
  EXPECT_EQ(answer.proxies().size(), 2u);

  // Broken JSON is reported with the parser's own wording, so just the prefix is compared. The
  // bodies below are blank or well formed but have no object under "proxies", and they share one
  // fixed message.
  EXPECT_THAT(error_of(ProxiesAnswer::parse(R"({"proxies":)")), StartsWith("GET /proxies parse: "));
  for (const char* body : {"", " \n", "null", "[]", "{}", R"({"proxies":[]})", R"({"proxies":null})"}) {
    EXPECT_EQ(error_of(ProxiesAnswer::parse(body)), "mihomo returned no proxies") << body;
  }
}

// Parsers are handed on from one answer to the next: never while one is in use.
TEST(ProxiesAnswer, AnswersAliveTogetherKeepTheirOwnContent) {
  // The keys are views into the answer's document, so they are copied into strings before they are
  // returned.
  const auto keys = [](const ProxiesAnswer& answer) {
    std::vector<std::string> names;
    for (const auto field : answer.proxies()) names.emplace_back(field.key);
    return names;
  };
  ParserKeeper keeper(std::chrono::hours(1));
  const ProxiesAnswer first = parse_ok(R"({"proxies":{"a":{"type":"Vmess"}}})", &keeper);
  {
    // The first answer is still alive and holds its parser, so this one needs another. At the end
    // of the block that other parser goes back to the keeper.
    const ProxiesAnswer second = parse_ok(R"({"proxies":{"b":{},"c":{}}})", &keeper);
    EXPECT_THAT(keys(second), ElementsAre("b", "c"));
    EXPECT_THAT(keys(first), ElementsAre("a"));
  }
  EXPECT_TRUE(keeper.keeps_parser());
  const ProxiesAnswer third = parse_ok(R"({"proxies":{"d":{}}})", &keeper);
  // A failed parse takes part in the hand-over as well: it must disturb neither the answers alive
  // around it nor the next one.
  EXPECT_FALSE(ProxiesAnswer::parse("[", &keeper).ok());
  const ProxiesAnswer fourth = parse_ok(R"({"proxies":{"e":{}}})", &keeper);
  // Checked last, because a parser wrongly shared with a later answer would by now have
  // overwritten the earlier content.
  EXPECT_THAT(keys(first), ElementsAre("a"));
  EXPECT_THAT(keys(third), ElementsAre("d"));
  EXPECT_THAT(keys(fourth), ElementsAre("e"));
}

// The kept parser is given up only after a quiet hold with no answer alive,
// and one release check is pending at a time.
TEST(ParserKeeper, GivesTheParserUpOnlyAfterAQuietHold) {
  using Clock = ParserKeeper::Clock;
  const auto hold = std::chrono::seconds(10);
  ParserKeeper keeper(hold);
  // The claim stays taken until a release check gives the parser up; the last line of the test
  // claims it anew.
  EXPECT_TRUE(keeper.claim_release_check());
  EXPECT_FALSE(keeper.claim_release_check());

  // This answer is dropped at once. The next one then comes within the hold, which is what makes
  // the parser worth keeping.
  parse_ok(R"({"proxies":{}})", &keeper);
  std::optional<ProxiesAnswer> alive = parse_ok(R"({"proxies":{}})", &keeper);
  // Even an hour past the last use nothing is released while an answer is alive; the returned
  // duration asks for another check after a full hold.
  EXPECT_EQ(keeper.release_when_idle(Clock::now() + std::chrono::hours(1)), std::optional<Clock::duration>(hold))
      << "an answer still uses the parser";
  alive.reset();
  ASSERT_TRUE(keeper.keeps_parser());

  const auto soon = keeper.release_when_idle(Clock::now() + std::chrono::seconds(4));
  ASSERT_TRUE(soon.has_value());
  // The parser came back a moment ago and the check pretends to be 4 seconds later, so just under
  // 6 of the 10 seconds are left. The lower limit leaves a second for the test's own running time.
  EXPECT_GT(*soon, std::chrono::seconds(5));
  EXPECT_LE(*soon, std::chrono::seconds(6));
  EXPECT_TRUE(keeper.keeps_parser());

  // A full hold after the last use the parser is released, and the empty result says that no
  // further check is needed.
  EXPECT_EQ(keeper.release_when_idle(Clock::now() + hold), std::nullopt);
  EXPECT_FALSE(keeper.keeps_parser());
  EXPECT_TRUE(keeper.claim_release_check()) << "a new check may be arranged once the last one released";
}

// The tray's refresh once a minute must not keep tens of megabytes alive
// between its answers; the window's poll every few seconds keeps them.
TEST(ParserKeeper, KeepsTheParserOnlyWhileAnswersComeWithinTheHold) {
  using Clock = ParserKeeper::Clock;
  const auto hold = std::chrono::seconds(10);
  ParserKeeper keeper(hold);
  const Clock::time_point start = Clock::now();
  // Time is passed in, so nothing sleeps. One call takes a parser and gives it back 30 ms later;
  // the calls share the keeper's state and must run in rising order of time.
  const auto answer_at = [&](Clock::duration after) {
    keeper.give_back(keeper.take(start + after), start + after + std::chrono::milliseconds(30));
    return keeper.keeps_parser();
  };
  // Whether a parser is kept depends on the gap to the answer before. The gaps of 5 seconds lie
  // within the hold of 10, while those of 60 seconds do not.
  EXPECT_FALSE(answer_at(std::chrono::seconds(0))) << "a lone answer";
  EXPECT_TRUE(answer_at(std::chrono::seconds(5))) << "the second answer of a poll";
  EXPECT_TRUE(answer_at(std::chrono::seconds(10)));
  EXPECT_FALSE(answer_at(std::chrono::seconds(70))) << "an answer a minute after the last";
  EXPECT_FALSE(answer_at(std::chrono::seconds(130)));
}

TEST(NodeTest, PseudoProxiesGroupsAndGroupTypesAreNotNodes) {
  // Reserved names are matched by exact case and outweigh the type: "direct" is a node, and
  // "DIRECT" is not. Group types are matched without regard to case, as SELECTOR shows. An "all"
  // key counts only if it is a list, though an empty list is enough. An entry with no readable
  // type is taken as a node.
  const std::pair<std::pair<const char*, const char*>, bool> cases[] = {
      {{"HK", R"({"type":"Shadowsocks"})"}, true},
      {{"HK", R"({"type":"Vless","all":"not a list"})"}, true},
      {{"HK", R"({})"}, true},
      {{"HK", R"({"type":7})"}, true},
      {{"HK", R"("not an object")"}, true},
      {{"direct", R"({"type":"Vmess"})"}, true},
      {{"DIRECT", R"({"type":"Direct"})"}, false},
      {{"PASS-RULE", R"({"type":"Trojan"})"}, false},
      {{"REJECT-DROP", R"({"type":"Trojan"})"}, false},
      {{"COMPATIBLE", R"({"type":"Trojan"})"}, false},
      {{"Sub", R"({"type":"Trojan","all":[]})"}, false},
      {{"Sub", R"({"type":"Selector"})"}, false},
      {{"Sub", R"({"type":"SELECTOR"})"}, false},
      {{"Auto", R"({"type":"URLTest"})"}, false},
      {{"Auto", R"({"type":"Fallback"})"}, false},
      {{"Auto", R"({"type":"LoadBalance"})"}, false},
      {{"Chain", R"({"type":"Relay"})"}, false},
      {{"Resolver", R"({"type":"Dns"})"}, false},
      {{"Again", R"({"type":"ReMatch"})"}, false},
      {{"Skip", R"({"type":"PassRule"})"}, false},
  };
  for (const auto& [input, expected] : cases) {
    const auto& [name, entry] = input;
    // The parsed element points into its parser, so the parser is a named object that outlives the
    // call to is_node.
    simdjson::dom::parser parser;
    EXPECT_EQ(is_node(name, parser.parse(std::string(entry)).value()), expected) << name << " " << entry;
  }
}

TEST(ConcreteMembers, KeepsNodesOfTheCoreInTheGroupsOrder) {
  json proxies = builtins();
  proxies["US"] = node_entry("Trojan");
  proxies["HK"] = node_entry("Vmess");
  proxies["Sub"] = group_entry("Selector", {"HK"});
  // US stands before HK here, while the sorted answer has HK first, so the result shows whose
  // order is kept. Sub is dropped, not opened up, and Vanished has no entry in the core.
  proxies["G"] = group_entry("Selector", {"DIRECT", "US", "Sub", "Vanished", "HK", "REJECT"});
  const ProxiesAnswer answer = parse_ok(answer_text(proxies));
  EXPECT_THAT(concrete_members(answer.proxies()["G"].value(), answer.proxies()), ElementsAre("US", "HK"));
}

// Select groups declared in this order, each with its members as listed.
struct GroupCase {
  const char* label;
  // A list of pairs and not a map, since the order of declaration settles a tie.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  // Empty when no group has a node of its own.
  std::optional<std::string> main;
};

TEST(SelectionState, MainGroupIsTheSelectGroupWithTheMostNodesAndTheFirstOnATie) {
  std::vector<std::string> ten = numbered("A", 10);
  std::vector<std::string> twelve = numbered("B", 12);
  std::vector<std::string> twelve_more = numbered("C", 12);
  // DIRECT is no node, so the counts stay at 10, 12 and 12.
  for (auto* members : {&ten, &twelve, &twelve_more}) members->push_back("DIRECT");
  // Two pseudo proxies and a group come first, so 13 nodes are found only if the whole list is
  // counted, not just its start.
  std::vector<std::string> thirteen_behind = {"DIRECT", "Ten", "REJECT"};
  for (const std::string& name : numbered("D", 13)) thirteen_behind.push_back(name);
  const GroupCase cases[] = {
      {"more nodes win", {{"Ten", ten}, {"Twelve", twelve}}, "Twelve"},
      {"first of equals", {{"First", twelve}, {"Second", twelve_more}}, "First"},
      {"more nodes behind groups", {{"Ten", ten}, {"Twelve", twelve}, {"Behind", thirteen_behind}}, "Behind"},
      {"groups only", {{"Groups", {"Ten", "Twelve", "Ten", "Twelve", "DIRECT"}}, {"Ten", ten}, {"Twelve", twelve}},
       "Twelve"},
      {"no nodes", {{"Direct only", {"DIRECT", "REJECT"}}}, std::nullopt},
  };
  for (const GroupCase& c : cases) {
    json proxies = builtins();
    std::string yaml = "proxy-groups:\n";
    for (const auto& [name, members] : c.groups) {
      // Overwrites whatever is there. In the "groups only" case Ten and Twelve are first met as
      // members of Groups and entered as nodes below; their own turn then makes them groups.
      proxies[name] = group_entry("Selector", members, members.front());
      for (const std::string& member : members) {
        if (!proxies.contains(member)) proxies[member] = node_entry();
      }
      // A JSON list of strings is also a valid YAML flow list, and its quotes protect names with
      // spaces.
      yaml += "  - name: " + name + "\n    type: select\n    proxies: " + json(members).dump() + "\n";
    }
    const ProxiesAnswer answer = parse_ok(answer_text(proxies));
    const ProxySelectionState state = selection_state(ProxyMode::Smart, config_ok(yaml), answer);
    EXPECT_EQ(state.main_group, c.main) << c.label;
    EXPECT_EQ(state.selector, c.main) << c.label;
  }
}

TEST(SelectionState, MainGroupNeedsASelectTypeInTheFileAndTheCoresSelectorType) {
  json proxies = builtins();
  for (const std::string& name : numbered("N", 6)) proxies[name] = node_entry();
  proxies["Big auto"] = group_entry("URLTest", numbered("N", 6));
  proxies["Big lower"] = group_entry("selector", numbered("N", 5));
  proxies["Shouting"] = group_entry("Selector", numbered("N", 2));
  proxies["Small"] = group_entry("Selector", {"N1"});
  const ProxiesAnswer answer = parse_ok(answer_text(proxies));
  // Four of the five fail on one point each: the first is absent from the core, Big auto is a
  // URLTest there, Big lower has the core type in lower case, and Small is no select group in the
  // file. Shouting wins with just 2 nodes, as the file's type is compared without regard to case.
  // It lists no members here, so its nodes come from the core's answer.
  const ProxyConfig config = config_ok(R"(proxy-groups:
  - {name: Not in the core, type: select, proxies: [N1, N2, N3, N4, N5, N6]}
  - {name: Big auto, type: select}
  - {name: Big lower, type: select}
  - {name: Small, type: url-test}
  - {name: Shouting, type: SeLeCt}
)");
  EXPECT_EQ(selection_state(ProxyMode::Smart, config, answer).main_group, "Shouting");
}

class ModeSelection : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so answer and configuration are parsed
  // afresh and no test sees another's state.
  ProxiesAnswer answer = [] {
    json proxies = builtins();
    proxies["HK"] = node_entry("Vmess");
    proxies["US"] = node_entry("Trojan");
    proxies["JP"] = node_entry("Vless");
    proxies["Proxy"] = group_entry("Selector", {"US", "DIRECT", "HK"}, "HK");
    proxies["Auto"] = group_entry("URLTest", {"HK", "US"}, "US");
    proxies["GLOBAL"] = group_entry("Selector", {"DIRECT", "Proxy", "JP", "Auto", "HK", "US", "REJECT"}, "Proxy");
    return parse_ok(answer_text(proxies));
  }();
  ProxyConfig config = config_ok(R"(proxy-groups:
  - {name: Proxy, type: select, proxies: [US, DIRECT, HK]}
  - {name: Auto, type: url-test, proxies: [HK, US]}
)");

  static std::vector<std::string> names(const ProxySelectionState& state) {
    std::vector<std::string> result;
    for (const SelectedNode& node : state.nodes) result.emplace_back(node.name);
    return result;
  }
};

TEST_F(ModeSelection, EachModePicksItsSelectorAndListsItsNodes) {
  const ProxySelectionState smart = selection_state(ProxyMode::Smart, config, answer);
  EXPECT_EQ(smart.mode, ProxyMode::Smart);
  EXPECT_EQ(smart.main_group, "Proxy");
  EXPECT_EQ(smart.selector, "Proxy");
  EXPECT_EQ(smart.selected, "HK");
  EXPECT_THAT(names(smart), ElementsAre("US", "HK"));

  const ProxySelectionState global = selection_state(ProxyMode::Global, config, answer);
  EXPECT_EQ(global.main_group, "Proxy");
  EXPECT_EQ(global.selector, "GLOBAL");
  // The choice is a group and so is missing from the node list below: a selected name need not be
  // one of the nodes.
  EXPECT_EQ(global.selected, "Proxy");
  // GLOBAL's own order with DIRECT, Proxy, Auto and REJECT taken out.
  EXPECT_THAT(names(global), ElementsAre("JP", "HK", "US"));
  EXPECT_TRUE(global.has_node("JP"));
  EXPECT_FALSE(global.has_node("Proxy"));

  const ProxySelectionState advanced = selection_state(ProxyMode::Advanced, config, answer);
  // Advanced mode still reports the main group but has no selector, and without a selector there
  // is neither a choice nor a node list.
  EXPECT_EQ(advanced.main_group, "Proxy");
  EXPECT_EQ(advanced.selector, std::nullopt);
  EXPECT_EQ(advanced.selected, std::nullopt);
  EXPECT_TRUE(advanced.nodes.empty());
}

TEST_F(ModeSelection, WithoutAMainGroupSmartModeHasNoSelector) {
  const ProxySelectionState state = selection_state(ProxyMode::Smart, ProxyConfig{}, answer);
  EXPECT_EQ(state.main_group, std::nullopt);
  EXPECT_EQ(state.selector, std::nullopt);
  EXPECT_TRUE(state.nodes.empty());
  // An error because the core does have nodes to offer, yet smart mode has no group to choose them
  // through.
  EXPECT_EQ(error_of(validate_selection(state, answer.proxies())),
            "no selector containing concrete nodes is available for smart mode");
  // Only smart mode needs a main group.
  const ProxySelectionState global = selection_state(ProxyMode::Global, ProxyConfig{}, answer);
  EXPECT_TRUE(validate_selection(global, answer.proxies()));
  EXPECT_TRUE(validate_selection(selection_state(ProxyMode::Smart, config, answer), answer.proxies()));
}

TEST(SelectionState, TheDirectOnlyConfigurationIsValidInEveryMode) {
  json proxies = builtins();
  // Here the core has no concrete node at all, so smart mode without a selector passes, unlike in
  // the test above.
  proxies["GLOBAL"] = group_entry("Selector", {"DIRECT", "REJECT"}, "DIRECT");
  const ProxiesAnswer answer = parse_ok(answer_text(proxies));
  const ProxyConfig config = config_ok("mode: direct\nproxies: []\nproxy-groups: []\nrules: [MATCH,DIRECT]\n");
  for (const ProxyMode mode : {ProxyMode::Smart, ProxyMode::Global, ProxyMode::Advanced}) {
    const ProxySelectionState state = selection_state(mode, config, answer);
    EXPECT_TRUE(validate_selection(state, answer.proxies())) << mode_name(mode);
    EXPECT_TRUE(state.nodes.empty()) << mode_name(mode);
  }
}

TEST(SelectionState, ASelectorTheCoreLacksOrWithoutAStringChoiceGivesNoChoiceAndNoNodes) {
  json proxies = builtins();
  proxies["HK"] = node_entry();
  proxies["Proxy"] = group_entry("Selector", {"HK"});
  // A number instead of a name: the choice is treated as absent, while the member list is still
  // used.
  proxies["Proxy"]["now"] = 3;
  const ProxiesAnswer answer = parse_ok(answer_text(proxies));
  const ProxyConfig config = config_ok("proxy-groups: [{name: Proxy, type: select}]\n");

  const ProxySelectionState smart = selection_state(ProxyMode::Smart, config, answer);
  EXPECT_EQ(smart.selected, std::nullopt);
  EXPECT_EQ(smart.nodes.size(), 1u);

  const ProxySelectionState global = selection_state(ProxyMode::Global, config, answer);
  // The answer has no GLOBAL entry. The selector is still named, since it follows from the mode,
  // but there is nothing to read a choice or nodes from.
  EXPECT_EQ(global.selector, "GLOBAL");
  EXPECT_EQ(global.selected, std::nullopt);
  EXPECT_TRUE(global.nodes.empty());
}

TEST(SelectionState, NodeEntriesAreTheCoresWithTheMemberNameInPlace) {
  // Written as text to fix the order of the keys. "plain" has another name in second place, which
  // is replaced right there; the second node has none and gets it at the end; the third already
  // has the right one. 18446744073709551615 is the largest unsigned 64-bit number and would lose
  // digits as a double.
  const ProxiesAnswer answer = parse_ok(R"({"proxies":{
    "Proxy": {"type":"Selector","now":"q\"uote","all":["plain","q\"uote","🇭🇰 香港 01"],"name":"Proxy"},
    "plain": {"type":"Vmess","name":"old name","udp":true,
              "extra":{"a":[1,-2,2.5,18446744073709551615,null,false,{}]},"history":[]},
    "q\"uote": {"udp":false,"history":[{"time":"2026-01-01T00:00:00Z","delay":12}]},
    "🇭🇰 香港 01": {"name":"🇭🇰 香港 01","type":"Trojan","tab\there":"line\nbreak\u0001\\"}
  }})");
  const ProxySelectionState state =
      selection_state(ProxyMode::Smart, config_ok("proxy-groups: [{name: Proxy, type: select}]"), answer);
  ASSERT_EQ(state.nodes.size(), 3u);
  const std::string text = state.to_json_text();
  EXPECT_EQ(text,
            R"({"mode":"smart","mainGroup":"Proxy","selector":"Proxy","selected":"q\"uote","nodes":[)"
            R"({"type":"Vmess","name":"plain","udp":true,"extra":{"a":[1,-2,2.5,18446744073709551615,null,false,{}]},)"
            R"("history":[]},)"
            R"({"udp":false,"history":[{"time":"2026-01-01T00:00:00Z","delay":12}],"name":"q\"uote"},)"
            R"({"name":"🇭🇰 香港 01","type":"Trojan","tab\there":"line\nbreak\u0001\\"}]})");
  // Reads the text back with another JSON library, which shows that it is valid JSON and that the
  // escapes stand for the original characters.
  const json parsed = json::parse(text);
  EXPECT_EQ(parsed["nodes"][2]["tab\there"], "line\nbreak\x01\\");
  EXPECT_EQ(parsed["nodes"][2]["name"], "🇭🇰 香港 01");
}

// Escapes are found eight bytes at a time: each one is tried at every
// position of a text longer than two such words, among multi-byte characters.
TEST(SelectionState, NodeEntryTextsEscapeWhereverTheByteFalls) {
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
    for (std::size_t at = 0; at < 24; ++at) {
      std::string text;
      // Puts the special character at byte offset `at`: for 7, two three-byte characters fill 6
      // bytes and one "a" fills the seventh. The 24 offsets cover three words of eight bytes.
      for (std::size_t i = 0; i < at / 3; ++i) text += "港";
      text += std::string(at % 3, 'a') + special + "a港 and more text after it";
      const json entry = {{"type", "Vmess"}, {"value", text}};
      const json answer = {{"proxies", {{"Proxy", group_entry("Selector", {"n"})}, {"n", entry}}}};
      const ProxySelectionState state = selection_state(
          ProxyMode::Smart, config_ok("proxy-groups: [{name: Proxy, type: select}]"), parse_ok(answer.dump()));
      ASSERT_EQ(state.nodes.size(), 1u);
      // The expected escapes come from nlohmann's own dump of the same text, so both writers have
      // to agree on the form.
      EXPECT_EQ(state.to_json_text(), R"({"mode":"smart","mainGroup":"Proxy","selector":"Proxy","selected":null,)"
                                      R"("nodes":[{"type":"Vmess","value":)" +
                                          json(text).dump() + R"(,"name":"n"}]})")
          << static_cast<int>(special) << " at " << at;
    }
  }
}

// The nodes point into their answer: the answer's parser stays with the
// selection, however long it lives, and is not handed to the next answer.
TEST(SelectionState, KeepsItsAnswersParserFromTheNextAnswer) {
  ParserKeeper keeper(std::chrono::hours(1));
  const ProxyConfig config = config_ok("proxy-groups: [{name: Proxy, type: select}]");
  // The answer is a temporary, so once this returns the selection is what keeps its parser and
  // document alive.
  const auto selection_of = [&](const std::string& node) {
    json proxies = builtins();
    proxies[node] = node_entry("Trojan");
    proxies["Proxy"] = group_entry("Selector", {node}, node);
    return selection_state(ProxyMode::Smart, config, parse_ok(answer_text(proxies), &keeper));
  };
  const std::string first_text =
      R"({"mode":"smart","mainGroup":"Proxy","selector":"Proxy","selected":"HK","nodes":[)"
      R"({"alive":true,"extra":{},"history":[],"type":"Trojan","udp":true,"name":"HK"}]})";
  std::optional<ProxySelectionState> first = selection_of("HK");
  // The one parser taken so far is still with the first selection, so the keeper has none to hand
  // on.
  EXPECT_FALSE(keeper.keeps_parser());
  const ProxySelectionState second = selection_of("US 01");
  // Read after the second answer was parsed: had that one been given the same parser, this text
  // would now show other content.
  EXPECT_EQ(first->to_json_text(), first_text);
  EXPECT_EQ(second.nodes.at(0).name, "US 01");
  EXPECT_EQ(first->nodes.at(0).name, "HK");
  first.reset();
  // The end of the first selection frees its parser; the second selection still holds its own.
  EXPECT_TRUE(keeper.keeps_parser());
}

TEST(SelectionState, TextOfAnEmptyViewUsesNulls) {
  // Filled by hand with no answer behind it. The keys of unset fields stay in the text with null,
  // and the quotes in the group name must be escaped.
  ProxySelectionState state;
  state.mode = ProxyMode::Advanced;
  state.main_group = "Main \"1\"";
  EXPECT_EQ(state.to_json_text(),
            R"({"mode":"advanced","mainGroup":"Main \"1\"","selector":null,"selected":null,"nodes":[]})");
}

class ResetPlan : public ::testing::Test {
 protected:
  static ProxiesAnswer answer_with(const json& extra) {
    json proxies = builtins();
    for (const char* node : {"HK", "US", "JP"}) proxies[node] = node_entry();
    // update replaces entries of the same name, so a test may also redefine one of the three
    // nodes.
    proxies.update(extra);
    return parse_ok(answer_text(proxies));
  }
};

TEST_F(ResetPlan, ClearsAutomaticGroupsAndReturnsSelectGroupsToTheirDefault) {
  // Media already has its default chosen and needs no reset. Games has HK, but the file lists US
  // first, and the file's order wins over the core's. Streaming has no members in the file, so its
  // default is the core's first member, JP.
  const ProxiesAnswer answer = answer_with({
      {"Main", group_entry("Selector", {"HK", "US"}, "US")},
      {"Auto", group_entry("URLTest", {"HK", "US"}, "US")},
      {"Backup", group_entry("Fallback", {"US", "HK"}, "US")},
      {"Media", group_entry("Selector", {"Main", "HK"}, "Main")},
      {"Games", group_entry("Selector", {"HK", "US"}, "HK")},
      {"Streaming", group_entry("Selector", {"JP", "US"})},
      {"Balance", group_entry("LoadBalance", {"HK"}, "HK")},
  });
  const ProxyConfig config = config_ok(R"(proxy-groups:
  - {name: Main, type: select, proxies: [HK, US]}
  - {name: Auto, type: url-test, proxies: [HK, US]}
  - {name: Backup, type: FALLBACK, proxies: [US, HK]}
  - {name: Media, type: select, proxies: [Main, HK]}
  - {name: Games, type: select, proxies: [US, HK]}
  - {name: Streaming, type: select, proxies: []}
  - {name: Balance, type: load-balance, proxies: [HK]}
  - {name: Not in the core, type: url-test, proxies: [HK]}
)");
  auto plan = reset_plan(config, answer.proxies(), "Main");
  ASSERT_TRUE(plan) << plan.error().text;
  // The plan keeps the file's order. A reset without a name clears the choice of an automatic
  // group. Main is left out as the main group, Balance because load-balance groups are not reset,
  // and the last group because the core lacks it.
  EXPECT_THAT(*plan, ElementsAre(GroupReset{"Auto", std::nullopt}, GroupReset{"Backup", std::nullopt},
                                 GroupReset{"Games", "US"}, GroupReset{"Streaming", "JP"}));

  // Without a main group every group goes back to its default.
  auto all = reset_plan(config, answer.proxies(), std::nullopt);
  ASSERT_TRUE(all) << all.error().text;
  // Main now has US chosen, and the file lists HK first.
  EXPECT_EQ(all->front(), (GroupReset{"Main", "HK"}));
}

TEST_F(ResetPlan, FailsOnSelectGroupsWithoutMembersOrWithoutTheirDefault) {
  const ProxiesAnswer answer = answer_with({
      {"No list", {{"type", "Selector"}, {"now", "HK"}}},
      {"Renamed", group_entry("Selector", {"US", "HK"}, "US")},
  });
  // Old HK is listed first in the file but is no longer a member in the core. The plan fails as a
  // whole and does not fall back to US, the next in the list.
  const std::pair<const char*, std::string> cases[] = {
      {"proxy-groups: [{name: No list, type: select, proxies: [HK]}]", "missing members: No list"},
      {"proxy-groups: [{name: Renamed, type: select, proxies: [Old HK, US]}]",
       "default proxy unavailable in Renamed: Old HK"},
  };
  for (const auto& [yaml, error] : cases) EXPECT_EQ(error_of(reset_plan(config_ok(yaml), answer.proxies(), {})), error);
}

TEST_F(ResetPlan, SkipsASelectGroupWithoutAnyUsableDefault) {
  // The file names no members for these groups, so the default would be the core's first one.
  // Empty has none. Numbered starts with a number, and the HK after it is not taken in its place;
  // both are skipped without an error.
  const ProxiesAnswer answer = answer_with({
      {"Empty", group_entry("Selector", {})},
      {"Numbered", {{"type", "Selector"}, {"all", {7, "HK"}}}},
  });
  const ProxyConfig config = config_ok("proxy-groups: [{name: Empty, type: select}, {name: Numbered, type: select}]");
  auto plan = reset_plan(config, answer.proxies(), std::nullopt);
  ASSERT_TRUE(plan) << plan.error().text;
  EXPECT_TRUE(plan->empty());
}

struct PreferenceCase {
  const char* label;
  // The mode being left; `mode` below is the one being entered.
  ProxyMode previous;
  ProxyMode mode;
  std::optional<std::string> selected;
  // May be null, as in the last case, which must act like settings without either key.
  json settings;
  std::optional<std::string> expected;
};

TEST(PreferredNode, RemembersTheHomeNodeUnlessAManualChoiceComesFromAdvancedMode) {
  // The node chosen by hand wins only on the way from advanced to smart. Otherwise homeProxy is
  // wanted, or currentProxy if homeProxy is no text. If the wanted name is not among the nodes,
  // the selected one is kept when it is a node, and failing that the first node is taken. So with
  // homeProxy "Gone", currentProxy "HK" is not tried: US stays if it is selected, while a selected
  // group such as Auto gives way to HK, the first node.
  const PreferenceCase cases[] = {
      {"advanced to smart keeps the manual choice", ProxyMode::Advanced, ProxyMode::Smart, "US",
       {{"homeProxy", "JP"}}, "US"},
      {"global to smart takes the home node", ProxyMode::Global, ProxyMode::Smart, "US", {{"homeProxy", "JP"}}, "JP"},
      {"advanced to global takes the home node", ProxyMode::Advanced, ProxyMode::Global, "US",
       {{"homeProxy", "JP"}}, "JP"},
      {"home node before the current one", ProxyMode::Smart, ProxyMode::Smart, "US",
       {{"homeProxy", "JP"}, {"currentProxy", "HK"}}, "JP"},
      {"current proxy without a home node", ProxyMode::Smart, ProxyMode::Smart, "US", {{"currentProxy", "HK"}}, "HK"},
      {"a home node that is no text", ProxyMode::Smart, ProxyMode::Smart, "US",
       {{"homeProxy", 5}, {"currentProxy", "HK"}}, "HK"},
      {"vanished home node keeps the current node", ProxyMode::Smart, ProxyMode::Smart, "US",
       {{"homeProxy", "Gone"}, {"currentProxy", "HK"}}, "US"},
      {"vanished home node and a group chosen", ProxyMode::Smart, ProxyMode::Smart, "Auto",
       {{"homeProxy", "Gone"}}, "HK"},
      {"advanced to smart without a current node", ProxyMode::Advanced, ProxyMode::Smart, "DIRECT",
       {{"homeProxy", "JP"}}, "JP"},
      {"no settings at all", ProxyMode::Smart, ProxyMode::Global, std::nullopt, json(), "HK"},
  };
  for (const PreferenceCase& c : cases) {
    ProxySelectionState state;
    state.mode = c.mode;
    state.selector = "Proxy";
    state.selected = c.selected;
    // The entries are left empty, as these cases are decided by names. HK comes first and is
    // therefore the last resort.
    for (const char* name : {"HK", "US", "JP"}) state.nodes.push_back({name, {}});
    EXPECT_EQ(preferred_node(state, c.settings, c.previous), c.expected) << c.label;
  }
  // Without nodes there is nothing to prefer, even if a home node is set.
  EXPECT_EQ(preferred_node(ProxySelectionState{}, {{"homeProxy", "JP"}}, ProxyMode::Smart), std::nullopt);
}

}  // namespace
}  // namespace quorvel::proxy_mode
