/*
 * Drives a running core from outside, over its HTTP controller and its proxy ports, and checks
 * what a client gets back. The fixtures open local ports to stand for proxy nodes, write a
 * configuration that points at them and start a core on it; a test then sends requests and reads
 * the state back through further requests. Because gtest builds a new fixture object for every
 * test, a patched setting, selection or reload does not reach the next one. Within a test the
 * state carries over, so table cases that run against one core depend on their order.
 */
#include <algorithm>
#include <cctype>
#include <fstream>

#include <gtest/gtest.h>

#include "support.h"

namespace standin_test {
namespace {

// Holds non-ASCII characters, a space and a "/", so it fits in a request path only when
// percent-encoded, and the encoded slash must not split it into two path segments.
const std::string kSlashNode = "🇭🇰 香港/01";

// Yields the part of a configuration from "proxies:" to the rules, without ports or controller
// settings. `more_proxies` goes in ahead of the two fixed nodes, so its entries come first in file
// order; it has to be complete list lines, indented by two spaces and ending in a newline. Balance
// is left out of Proxy's members, which gives the selection test a group that exists but cannot be
// chosen there.
std::string proxies_body(uint16_t first_port, uint16_t second_port, const std::string& more_proxies = "") {
  return "proxies:\n" + more_proxies + "  - {name: \"" + kSlashNode +
         "\", type: ss, server: 127.0.0.1, port: " + std::to_string(first_port) +
         ", cipher: aes-128-gcm, password: pw}\n"
         "  - {name: \"node 2\", type: trojan, server: 127.0.0.1, port: " +
         std::to_string(second_port) +
         ", password: pw}\n"
         "proxy-groups:\n"
         "  - {name: Proxy, type: select, proxies: [\"" +
         kSlashNode +
         "\", \"node 2\", Auto]}\n"
         "  - {name: Auto, type: url-test, proxies: [\"" +
         kSlashNode +
         "\", \"node 2\"]}\n"
         "  - {name: Balance, type: load-balance, proxies: [\"" +
         kSlashNode +
         "\", \"node 2\"]}\n"
         "rules:\n"
         "  - MATCH,Proxy\n";
}

// Kinds without a protocol of their own, and the newer protocols of current subscriptions.
const std::string kFurtherKinds =
    "  - {name: \"direct node\", type: direct}\n"
    "  - {name: \"reject node\", type: reject}\n"
    "  - {name: \"dns node\", type: dns}\n"
    "  - {name: \"mieru node\", type: mieru, server: 127.0.0.1, port-range: 2090-2099, transport: TCP, "
    "username: u, password: pw}\n"
    "  - {name: \"anytls node\", type: anytls, server: 127.0.0.1, port: 443, password: pw}\n";

// Most controller tests share this setup: two nodes with open local ports, three groups and the
// further kinds.
class Controller : public ::testing::Test {
 protected:
  // The two ports must be declared before `core_`: members are initialised in declaration order
  // and the core's configuration reads both port numbers. Destruction runs the other way round, so
  // the core goes before the ports its nodes point at.
  ListeningPort node_a_;
  ListeningPort node_b_;
  RunningCore core_{proxies_body(node_a_.port(), node_b_.port(), kFurtherKinds)};
};

// Each wrong header is tried on several paths, among them "/", so that no route answers ahead of
// the check. The closing request shows that "/" does answer once the secret is right, which rules
// out a controller that refuses everybody.
TEST_F(Controller, RequiresTheBearerSecret) {
  struct Case {
    const char* label;
    std::string header;
  };
  // The last two cases are near misses: the bare secret fails if the scheme is not compared, and
  // the secret plus "x" fails if only a prefix is.
  for (const Case& c : std::vector<Case>{{"no header", ""},
                                         {"wrong secret", "Bearer wrong"},
                                         {"secret without scheme", kSecret},
                                         {"secret with a suffix", "Bearer " + kSecret + "x"}}) {
    SCOPED_TRACE(c.label);
    // A client of its own is needed because the one from `core_.api()` already sends the secret.
    httplib::Client client("127.0.0.1", core_.ports().controller);
    // An empty `header` stands for no Authorization header at all, not for one with an empty
    // value.
    const httplib::Headers headers =
        c.header.empty() ? httplib::Headers{} : httplib::Headers{{"Authorization", c.header}};
    for (const char* path : {"/", "/proxies", "/configs"}) {
      const auto answer = client.Get(path, headers);
      // The result is empty when the request failed in transport, and reading the status would
      // then be invalid; ASSERT leaves the test before that happens.
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 401);
      // The doubled braces matter: a list made up of pairs that start with a string becomes a JSON
      // object, here {"message": "Unauthorized"}, while a flat list of strings becomes an array.
      EXPECT_EQ(nlohmann::json::parse(answer->body), nlohmann::json({{"message", "Unauthorized"}}));
    }
  }
  const auto hello = core_.api().Get("/");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->status, 200);
  EXPECT_EQ(nlohmann::json::parse(hello->body), nlohmann::json({{"hello", "mihomo"}}));
}

// The settings answer is checked for what it leaves out as well: a client must not find the secret
// or the controller address in it.
TEST_F(Controller, ReportsVersionAndSettingsWithoutControllerKeys) {
  const auto version = json_of(core_.api().Get("/version"));
  EXPECT_EQ(version["meta"], true);
  EXPECT_TRUE(version["version"].is_string());

  const auto settings = json_of(core_.api().Get("/configs"));
  EXPECT_EQ(settings["port"], core_.ports().http);
  EXPECT_EQ(settings["socks-port"], core_.ports().socks);
  EXPECT_EQ(settings["mixed-port"], 0);
  EXPECT_EQ(settings["allow-lan"], false);
  EXPECT_EQ(settings["mode"], "rule");
  EXPECT_EQ(settings["log-level"], "info");
  EXPECT_FALSE(settings.contains("secret"));
  EXPECT_FALSE(settings.contains("external-controller"));
}

// The cases run against one core that starts in "rule", and each one changes the mode: rule,
// global, direct, rule, global, rule. A patch that was accepted but ignored would therefore show
// up in every case, so keep neighbours different when adding one.
TEST_F(Controller, PatchTakesModeNamesInAnyCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Global", "global"}, {"DIRECT", "direct"}, {"Rule", "rule"}, {"gLoBaL", "global"}, {"rule", "rule"}};
  for (const auto& [sent, reported] : cases) {
    SCOPED_TRACE(sent);
    const auto answer = core_.api().Patch("/configs", nlohmann::json{{"mode", sent}}.dump(), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 204);
    EXPECT_EQ(json_of(core_.api().Get("/configs"))["mode"], reported);
  }
}

// Covers bodies that are not JSON, JSON that is no object, wrong types, unknown names and a port
// above 65535. The second body pairs a valid "allow-lan" with a bad mode; a handler that applied
// fields as it read them would leave allow-lan on, which the settings read at the end would
// reveal.
TEST_F(Controller, PatchRejectsAnInvalidBodyWhole) {
  for (const std::string body :
       {R"({"mode":"sideways"})", R"({"allow-lan":true,"mode":"sideways"})", R"({"port":"8080"})", R"({"port":70000})",
        R"({"allow-lan":"yes"})", R"({"log-level":"loud"})", "mode=global", "[]"}) {
    SCOPED_TRACE(body);
    const auto answer = core_.api().Patch("/configs", body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(nlohmann::json::parse(answer->body), nlohmann::json({{"message", "Body invalid"}}));
  }
  const auto settings = json_of(core_.api().Get("/configs"));
  EXPECT_EQ(settings["mode"], "rule");
  EXPECT_EQ(settings["allow-lan"], false);
  EXPECT_EQ(settings["port"], core_.ports().http);
}

// A new port number moves a listener and 0 closes it. The connections are tried right after the
// answer without waiting, so the listeners must already have changed when the 204 is sent.
TEST_F(Controller, PatchedPortsMoveTheListeners) {
  const uint16_t moved = free_port();
  const auto answer =
      core_.api().Patch("/configs", nlohmann::json{{"port", moved}, {"socks-port", 0}}.dump(), "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 204);
  EXPECT_TRUE(Connection("127.0.0.1", moved).connected());
  EXPECT_FALSE(Connection("127.0.0.1", core_.ports().http).connected());
  EXPECT_FALSE(Connection("127.0.0.1", core_.ports().socks).connected());
}

// The table names every entry the core should list: five built-ins, GLOBAL, seven nodes and three
// groups, 16 in all. Comparing the size afterwards catches an entry that should not be there,
// which the loop alone would miss.
TEST_F(Controller, ListsTheFileWithBuiltinsAndGlobal) {
  const auto proxies = core_.proxies();
  const std::vector<std::pair<std::string, std::string>> types = {
      {"DIRECT", "Direct"},  {"REJECT", "Reject"},   {"REJECT-DROP", "RejectDrop"}, {"COMPATIBLE", "Compatible"},
      {"PASS", "Pass"},      {"GLOBAL", "Selector"}, {kSlashNode, "Shadowsocks"},   {"node 2", "Trojan"},
      {"Proxy", "Selector"}, {"Auto", "URLTest"},    {"Balance", "LoadBalance"}, {"direct node", "Direct"},
      {"reject node", "Reject"}, {"dns node", "Dns"}, {"mieru node", "Mieru"},   {"anytls node", "AnyTLS"}};
  for (const auto& [name, type] : types) {
    SCOPED_TRACE(name);
    // Has to be an ASSERT, since indexing a constant JSON object with a key it lacks is undefined
    // behaviour.
    ASSERT_TRUE(proxies.contains(name));
    const auto& entry = proxies[name];
    EXPECT_EQ(entry["name"], name);
    EXPECT_EQ(entry["type"], type);
    EXPECT_TRUE(entry["udp"].is_boolean());
    EXPECT_EQ(entry["alive"], true);
    // No delay test has run yet, so the history is an empty array rather than a missing field, and
    // the entry still counts as alive.
    EXPECT_EQ(entry["history"], nlohmann::json::array());
    EXPECT_TRUE(entry["extra"].is_object());
  }
  EXPECT_EQ(proxies.size(), types.size());

  // The order is part of the check: DIRECT and REJECT, then the nodes in file order, then the
  // groups. REJECT-DROP, COMPATIBLE, PASS and GLOBAL itself are entries but not members.
  EXPECT_EQ(proxies["GLOBAL"]["all"],
            nlohmann::json({"DIRECT", "REJECT", "direct node", "reject node", "dns node", "mieru node", "anytls node",
                            kSlashNode, "node 2", "Proxy", "Auto", "Balance"}));
  EXPECT_EQ(proxies["direct node"]["udp"], true);
  EXPECT_EQ(proxies["anytls node"]["udp"], false);
  // Without a choice a selector stands on its first member: DIRECT for GLOBAL and the first listed
  // node for Proxy.
  EXPECT_EQ(proxies["GLOBAL"]["now"], "DIRECT");
  EXPECT_EQ(proxies["Proxy"]["all"], nlohmann::json({kSlashNode, "node 2", "Auto"}));
  EXPECT_EQ(proxies["Proxy"]["now"], kSlashNode);
  // "fixed" belongs to groups that can be pinned: a url-test group has it even when unpinned, as
  // an empty string, while a selector does not have the key.
  EXPECT_FALSE(proxies["Proxy"].contains("fixed"));
  EXPECT_EQ(proxies["Auto"]["fixed"], "");
  EXPECT_FALSE(proxies[kSlashNode].contains("all"));
}

// Separates the reasons for a refusal: a name that is not a member of the group, a body without a
// usable "name", an entry that is no selectable group (400) and an entry that does not exist
// (404).
TEST_F(Controller, SelectionIsValidated) {
  struct Case {
    std::string group;
    std::string body;
    int status;
    std::string message;  // empty for 204
  };
  const std::vector<Case> cases = {
      {"Proxy", R"({"name":"node 2"})", 204, ""},
      {"Proxy", R"({"name":"Balance"})", 400, "proxy not exist"},
      {"Proxy", R"({"name":"nowhere"})", 400, "proxy not exist"},
      {"Proxy", R"({"nam":"node 2"})", 400, "Body invalid"},
      {"Proxy", "node 2", 400, "Body invalid"},
      {"Balance", R"({"name":"node 2"})", 400, "Must be a Selector"},
      {"node 2", R"({"name":"node 2"})", 400, "Must be a Selector"},
      {"DIRECT", R"({"name":"node 2"})", 400, "Must be a Selector"},
      {"Missing", R"({"name":"node 2"})", 404, "Resource not found"},
      {"GLOBAL", R"({"name":"Proxy"})", 204, ""},
  };
  // The first case selects "node 2" and the later ones run on the same core, so the state read
  // after the loop also proves that four refused requests to Proxy left that choice alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group + " " + c.body);
    const auto answer = core_.api().Put("/proxies/" + encode(c.group), c.body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    // A 204 has no body, and parsing an empty string as JSON would throw.
    if (!c.message.empty()) {
      EXPECT_EQ(nlohmann::json::parse(answer->body), nlohmann::json({{"message", c.message}}));
    }
  }
  // GLOBAL reports the name of its direct member, "Proxy", and not the node that group in turn
  // stands on.
  const auto proxies = core_.proxies();
  EXPECT_EQ(proxies["Proxy"]["now"], "node 2");
  EXPECT_EQ(proxies["GLOBAL"]["now"], "Proxy");
}

// Pinning uses the same PUT as a selector's choice, but shows in "fixed" as well as in "now".
// After the DELETE "now" falls back to the first member, as no delay has been measured here. A
// selector has no pin to release, hence 400, while an unknown name gives 404.
TEST_F(Controller, UrlTestGroupIsPinnedAndReleased) {
  ASSERT_EQ(core_.api().Put("/proxies/Auto", R"({"name":"node 2"})", "application/json")->status, 204);
  EXPECT_EQ(core_.proxies()["Auto"]["fixed"], "node 2");
  EXPECT_EQ(core_.proxies()["Auto"]["now"], "node 2");

  EXPECT_EQ(core_.api().Delete("/proxies/Auto")->status, 204);
  EXPECT_EQ(core_.proxies()["Auto"]["fixed"], "");
  EXPECT_EQ(core_.proxies()["Auto"]["now"], kSlashNode);

  EXPECT_EQ(core_.api().Delete("/proxies/Proxy")->status, 400);
  EXPECT_EQ(core_.api().Delete("/proxies/Missing")->status, 404);
}

// Checks both forms of the path: the name as last segment, and the name followed by "/delay". If
// the target were decoded before it was split, the "/" in the name would yield an extra segment
// and the entry would not be found.
TEST_F(Controller, PercentEncodedNamesReachTheirEntries) {
  const auto entry = json_of(core_.api().Get("/proxies/" + encode(kSlashNode)));
  EXPECT_EQ(entry["name"], kSlashNode);

  const auto delay = core_.api().Get("/proxies/" + encode(kSlashNode) +
                                     "/delay?timeout=2000&url=" + encode("http://127.0.0.1/generate_204"));
  ASSERT_TRUE(delay);
  EXPECT_EQ(delay->status, 200) << delay->body;
  // One delay request adds exactly one sample, and it is stored under the decoded name.
  EXPECT_EQ(core_.proxies()[kSlashNode]["history"].size(), 1u);
}

// The comma-separated entries of a CORS header, lower-cased.
std::vector<std::string> header_list(const std::string& value) {
  // An entry is collected character by character and stored at a comma. Empty entries are dropped,
  // so "a,,b" gives "a" and "b", and an empty header gives an empty list.
  std::vector<std::string> entries;
  std::string entry;
  // The added comma closes the last entry, which would otherwise be lost.
  for (const char c : value + ",") {
    if (c == ',') {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else if (c != ' ') {
      // Spaces are skipped wherever they stand, so "Authorization, Content-Type" becomes
      // "authorization" and "content-type". The cast to unsigned char is needed because
      // std::tolower is undefined for negative values.
      entry += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return entries;
}

// Compares whole entries regardless of case, so a name that is merely part of a longer one does
// not count. `entry` must hold at least one character other than a space or comma, since front()
// on an empty list is undefined.
bool lists(const std::string& header, const std::string& entry) {
  const auto entries = header_list(header);
  return std::find(entries.begin(), entries.end(), header_list(entry).front()) != entries.end();
}

// Browsers send a preflight without the Authorization header, so demanding the secret there would
// block every authorised call from a web page. The cases vary the origin, including the literal
// "null", and one asks for a path that does not exist, as the preflight is answered before any
// route matters.
TEST_F(Controller, PreflightsFromAnyOriginAreAllowedWithoutTheSecret) {
  struct Case {
    std::string origin;
    std::string method;
    std::string path;
    std::string headers;
    bool private_network;
  };
  const std::vector<Case> cases = {
      {"quorvel://app", "GET", "/traffic", "authorization", false},
      {"http://localhost:5173", "PATCH", "/configs", "authorization,content-type", true},
      {"http://127.0.0.1:5173", "PUT", "/proxies/" + encode(kSlashNode), "Authorization, Content-Type", false},
      {"null", "DELETE", "/connections", "authorization", true},
      {"https://elsewhere.example", "POST", "/nowhere", "content-type", false},
  };
  httplib::Client client("127.0.0.1", core_.ports().controller);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin + " " + c.method + " " + c.path);
    httplib::Headers headers = {{"Origin", c.origin},
                                {"Access-Control-Request-Method", c.method},
                                {"Access-Control-Request-Headers", c.headers}};
    if (c.private_network) headers.emplace("Access-Control-Request-Private-Network", "true");
    const auto answer = client.Options(c.path.c_str(), headers);
    ASSERT_TRUE(answer);
    EXPECT_GE(answer->status, 200);
    EXPECT_LT(answer->status, 300);
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(lists(answer->get_header_value("Access-Control-Allow-Methods"), c.method))
        << answer->get_header_value("Access-Control-Allow-Methods");
    // Each requested header must be named in the answer: the Fetch standard does not let a "*"
    // there cover Authorization.
    for (const std::string& requested : header_list(c.headers)) {
      EXPECT_TRUE(lists(answer->get_header_value("Access-Control-Allow-Headers"), requested)) << requested;
    }
    // A missing header reads as an empty string, so this also checks that the permission is left
    // out when it was not asked for.
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Private-Network"), c.private_network ? "true" : "");
  }
  const auto plain = client.Options("/configs");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 401) << "an OPTIONS request that is no preflight needs the secret like any other";
}

// Refusals need the header as much as successes do: without it a browser hides status and body
// from the page, which could then not tell a wrong secret from a dead core.
TEST_F(Controller, EveryAnswerLetsOtherOriginsReadIt) {
  struct Case {
    const char* method;
    const char* path;
    std::string secret;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"GET", "/version", kSecret, "", 200},
      {"PATCH", "/configs", kSecret, R"({"mode":"global"})", 204},
      {"PATCH", "/configs", kSecret, R"({"mode":"sideways"})", 400},
      {"GET", "/configs", "", "", 401},
      {"GET", "/configs", "wrong", "", 401},
      {"GET", "/nowhere", kSecret, "", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + std::to_string(c.status));
    httplib::Client client("127.0.0.1", core_.ports().controller);
    httplib::Headers headers = {{"Origin", "quorvel://app"}};
    if (!c.secret.empty()) headers.emplace("Authorization", "Bearer " + c.secret);
    // The request is filled in by hand so that one loop can send any method, with or without a
    // body.
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = headers;
    request.body = c.body;
    if (!c.body.empty()) request.set_header("Content-Type", "application/json");
    const auto answer = client.send(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
  }
}

TEST_F(Controller, TheTrafficStreamCanBeReadFromAnotherOrigin) {
  // Browsers offer compression; a compressed stream would hold its samples back in the compressor.
  for (const char* accepted : {"", "gzip, deflate, br", "gzip"}) {
    SCOPED_TRACE(std::string("Accept-Encoding: ") + accepted);
    httplib::Client client("127.0.0.1", core_.ports().controller);
    // Keeps a stream that sends nothing from blocking the test for long.
    client.set_read_timeout(5s);
    // Leaves the bytes as they were sent; decoding them in the client would hide that the core had
    // compressed the stream.
    client.set_decompress(false);
    httplib::Headers request_headers = {{"Origin", "http://localhost:5173"}, {"Authorization", "Bearer " + kSecret}};
    if (*accepted != '\0') request_headers.emplace("Accept-Encoding", accepted);
    httplib::Headers response_headers;
    int status = 0;
    std::string first_chunk;
    const auto asked = std::chrono::steady_clock::now();
    client.Get(
        "/traffic", request_headers,
        [&](const httplib::Response& response) {
          status = response.status;
          response_headers = response.headers;
          return true;
        },
        [&](const char* data, size_t size) {
          first_chunk.append(data, size);
          // Returning false makes the client drop the connection, which is how the test leaves a
          // stream that does not end by itself. The request then counts as cancelled, so its
          // result is ignored and the status is taken from the response handler above.
          return first_chunk.find('\n') == std::string::npos;
        });
    // Rates are taken once a second, so a first sample that waited for the next tick would usually
    // miss this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 900ms) << "the first sample comes at once";
    EXPECT_EQ(status, 200);
    EXPECT_EQ(response_headers.count("Content-Encoding"), 0u);
    const auto origin = response_headers.find("Access-Control-Allow-Origin");
    ASSERT_NE(origin, response_headers.end());
    EXPECT_EQ(origin->second, "*");
    // With exceptions turned off a broken line gives a discarded value, so the assertion below can
    // print the text that failed to parse.
    const auto sample = nlohmann::json::parse(first_chunk.substr(0, first_chunk.find('\n')), nullptr, false);
    ASSERT_FALSE(sample.is_discarded()) << first_chunk;
    EXPECT_TRUE(sample["up"].is_number());
    EXPECT_TRUE(sample["down"].is_number());
  }
}

// Leaves out the further kinds, which keeps the GLOBAL list short enough to check by position.
class Reload : public ::testing::Test {
 protected:
  // Joins status and body into one string so that a test can compare both at once. A 204 has an
  // empty body and gives "204 " with the space at the end.
  std::string put_path(const std::string& path) {
    const auto answer =
        core_.api().Put("/configs?force=true", nlohmann::json{{"path", path}}.dump(), "application/json");
    return answer ? std::to_string(answer->status) + " " + answer->body : "no answer";
  }

  ListeningPort node_a_;
  ListeningPort node_b_;
  RunningCore core_{proxies_body(node_a_.port(), node_b_.port())};
};

// All refusals hit the same core, and the state is read after the last of them: the old entries
// and the old HTTP listener must still be there.
TEST_F(Reload, ABadFileIsRefusedAndTheOldOneStays) {
  const TempDir files;
  struct Case {
    const char* label;
    std::string path;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"invalid YAML", files.write("a.yaml", "proxies: [\n"), "400 {\"message\":\"yaml: line"},
      {"unknown member",
       files.write("b.yaml", "proxies: []\nproxy-groups:\n  - {name: G, type: select, proxies: [ghost]}\n"),
       "400 {\"message\":\"proxy group 0 (G): member \\\"ghost\\\" not found\"}"},
      {"missing file", files.path() + "/missing.yaml", "400 {\"message\":\"read " + files.path() + "/missing.yaml"},
      {"relative path", "relative/config.yaml", "400 {\"message\":\"path is not a absolute path\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Compares the start of the answer only, because the YAML and file errors go on with details
    // that are not fixed here. The text after << is evaluated on failure alone, and then sends the
    // request a second time.
    EXPECT_EQ(put_path(c.path).rfind(c.answer, 0), 0u) << put_path(c.path);
  }
  const auto malformed = core_.api().Put("/configs?force=true", "{path", "application/json");
  EXPECT_EQ(malformed->status, 400);
  EXPECT_EQ(nlohmann::json::parse(malformed->body)["message"], "Body invalid");

  const auto proxies = core_.proxies();
  EXPECT_TRUE(proxies.contains("node 2"));
  EXPECT_TRUE(proxies.contains("Proxy"));
  EXPECT_TRUE(Connection("127.0.0.1", core_.ports().http).connected());
}

// Proxy and "node 2" exist in both files, which is the condition for a choice to survive a reload.
TEST_F(Reload, AGoodFileTakesOverAndKeepsChoices) {
  ASSERT_EQ(core_.api().Put("/proxies/Proxy", R"({"name":"node 2"})", "application/json")->status, 204);
  CorePorts next_ports;
  // The controller has to stay on its port, as the client in `core_` goes on talking to it; the
  // proxy listeners get new ports so that their move can be seen.
  next_ports.controller = core_.ports().controller;
  const std::string extra = "  - {name: \"node 3\", type: http, server: 127.0.0.1, port: 9}\n";
  const std::string next =
      core_.home().write("next.yaml", config_yaml(next_ports, proxies_body(node_a_.port(), node_b_.port(), extra)));
  EXPECT_EQ(put_path(next), "204 ");

  const auto proxies = core_.proxies();
  EXPECT_EQ(proxies["node 3"]["type"], "Http");
  // The extra node stands first in the file, so it follows DIRECT (0) and REJECT (1) at index 2.
  EXPECT_EQ(proxies["GLOBAL"]["all"][2], "node 3");
  EXPECT_EQ(proxies["Proxy"]["now"], "node 2");
  EXPECT_EQ(json_of(core_.api().Get("/configs"))["port"], next_ports.http);
  EXPECT_TRUE(Connection("127.0.0.1", next_ports.http).connected());
  EXPECT_FALSE(Connection("127.0.0.1", core_.ports().http).connected());
}

// The payload replaces the proxies instead of adding to them: the old nodes and groups are gone,
// and GLOBAL is left with the two built-ins and the new node. It names neither controller nor
// secret, yet the requests that follow must still be answered.
TEST_F(Reload, InlinePayloadReplacesTheProxies) {
  const std::string payload = "proxies:\n  - {name: solo, type: socks5, server: 127.0.0.1, port: 1080}\n";
  const auto answer =
      core_.api().Put("/configs?force=true", nlohmann::json{{"payload", payload}}.dump(), "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 204);
  const auto proxies = core_.proxies();
  EXPECT_EQ(proxies["solo"]["type"], "Socks5");
  EXPECT_FALSE(proxies.contains("node 2"));
  EXPECT_EQ(proxies["GLOBAL"]["all"], nlohmann::json({"DIRECT", "REJECT", "solo"}));
}

// "bind-address" counts only while "allow-lan" is on; otherwise the listener stays on loopback, as
// the last case shows. Each case needs a process of its own, as the address is read from the file
// at start.
TEST(Binding, ListenersFollowAllowLanAndBindAddress) {
  struct Case {
    std::string settings;
    std::string host;
  };
  const std::vector<Case> cases = {
      {"", "127.0.0.1"},
      {"allow-lan: true\n", "0.0.0.0"},
      {"allow-lan: true\nbind-address: \"*\"\n", "0.0.0.0"},
      {"allow-lan: true\nbind-address: 127.0.0.1\n", "127.0.0.1"},
      {"bind-address: 0.0.0.0\n", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    CorePorts ports;
    TempDir home;
    // A later key wins in this check, so the settings replace the default "allow-lan: false".
    std::string text = config_yaml(ports, "proxies: []\n");
    // 17 is the length of "allow-lan: false\n" with its newline. The generated text must contain
    // that line, since replace() throws when find() returns npos. In the last case this removes
    // "allow-lan" from the file altogether, so its default is tested too.
    if (!c.settings.empty()) text.replace(text.find("allow-lan: false\n"), 17, c.settings);
    const std::string file = home.write("config.yaml", text);
    CoreProcess process({"-d", home.path(), "-f", file});
    const std::string expected = "HTTP proxy listening at " + c.host + ":" + std::to_string(ports.http);
    EXPECT_TRUE(process.wait_for_output(expected, 5s)) << process.output();
    EXPECT_TRUE(Connection("127.0.0.1", ports.http).connected());
  }
}

// The port stays the same and just the host changes, so a core that compared port numbers alone
// would not rebind.
TEST(Binding, AllowLanPatchRebindsTheListeners) {
  RunningCore core("proxies: []\n");
  ASSERT_EQ(core.api().Patch("/configs", R"({"allow-lan":true})", "application/json")->status, 204);
  EXPECT_TRUE(
      core.process().wait_for_output("HTTP proxy listening at 0.0.0.0:" + std::to_string(core.ports().http), 5s))
      << core.process().output();
  EXPECT_EQ(json_of(core.api().Get("/configs"))["allow-lan"], true);
  EXPECT_TRUE(Connection("127.0.0.1", core.ports().http).connected());
}

// The refused file is valid and differs in its mode, so the refusal can come from the switch
// alone, and a mode still at "rule" proves that nothing of the file was applied.
TEST(ReloadSwitch, RefusesANewConfigurationAndKeepsTheOneInForce) {
  RunningCore core("proxies: []\n", {{"STANDIN_REJECT_RELOAD", "1"}});
  const std::string current = core.home().path() + "/config.yaml";
  const std::string other = core.home().path() + "/other.yaml";
  {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // core is asked to read it.
    std::ofstream(other) << "proxies: []\nmode: global\n";
  }
  const auto reload = [&](const std::string& file) {
    return core.api().Put("/configs?force=true", nlohmann::json{{"path", file}}.dump(), "application/json");
  };
  const auto refused = reload(other);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(nlohmann::json::parse(refused->body)["message"], "configuration reload refused (STANDIN_REJECT_RELOAD)");
  EXPECT_EQ(json_of(core.api().Get("/configs"))["mode"], "rule");
  const auto same = reload(current);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 204) << "the text in force loads again";
}

}  // namespace
}  // namespace standin_test
