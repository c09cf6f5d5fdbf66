/*
 * Checks the updater from version comparison up to the reply for the update check command. A local
 * HTTP server stands in for the update service, with one path for each kind of answer; each case
 * builds an updater from a list of those paths and compares the whole JSON reply.
 */
#include <gtest/gtest.h>

#include "platform/updater.h"
#include "session/content_commands.h"
#include "support/local_server.h"

namespace quorvel {
namespace {

using Json = nlohmann::ordered_json;

TEST(Updater, ShippedBuildHasNoEndpoints) {
  const auto updater = Updater::create_builtin();
  ASSERT_FALSE(updater.ok());
  EXPECT_EQ(updater.error().text, "Updater does not have any endpoints set");
}

// Parts compare as numbers, so 10 beats 9, and missing parts count as zero, so 3.0 equals 3.0.0.
// An empty or non-numeric part on either side gives nullopt instead of an order.
TEST(Updater, VersionsCompareNumerically) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  for (const auto& [a, b, order] : std::vector<Case>{{"3.0.10", "3.0.9", 1},
                                                     {"3.0.10", "3.1", -1},
                                                     {"3.0", "3.0.0", 0},
                                                     {"4", "3.99.99", 1},
                                                     {"3.0.x", "3.0.1", std::nullopt},
                                                     {"", "1", std::nullopt},
                                                     {"3..1", "3.0.1", std::nullopt},
                                                     {"3.0.1.", "3.0.1", std::nullopt}}) {
    EXPECT_EQ(compare_versions(a, b), order) << a << " vs " << b;
  }
}

TEST(Updater, ReportsWhatTheServiceOffers) {
  LocalServer service([](httplib::Server& server, LocalServer&) {
    const auto answer = [&server](const std::string& path, int status, std::string body) {
      // The handler runs after `answer` has returned, so it copies the status and body; `server`
      // is used only while the routes are being set up.
      server.Get(path, [status, body](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        if (!body.empty()) response.set_content(body, "application/json");
      });
    };
    answer("/newer", 200, R"({"version":"3.1.0","notes":"faster"})");
    answer("/same", 200, R"({"version":"3.0.10"})");
    answer("/older", 200, R"({"version":"3.0.9"})");
    answer("/nothing", 204, "");
    answer("/broken", 500, "oops");
    answer("/garbage", 200, "<html>");
    answer("/odd", 200, R"({"version":"next"})");
  });
  struct Case {
    std::vector<std::string> paths;
    Json reply;
  };
  // Endpoints are tried in turn until one gives a usable answer, so /broken followed by /newer
  // still reports 3.1.0. If none does, the reply carries the last error: /garbage then /broken
  // reports the HTTP 500. A 204 means no update and is not an error. ordered_json compares keys in
  // order too, so "available" has to come first.
  const std::vector<Case> cases{
      {{"/newer"}, {{"available", true}, {"version", "3.1.0"}}},
      {{"/same"}, {{"available", false}}},
      {{"/older"}, {{"available", false}}},
      {{"/nothing"}, {{"available", false}}},
      {{"/broken", "/newer"}, {{"available", true}, {"version", "3.1.0"}}},
      {{"/garbage", "/broken"}, {{"available", false}, {"error", "HTTP 500 Internal Server Error"}}},
      {{"/garbage"}, {{"available", false}, {"error", "the update service's answer has no version"}}},
      {{"/odd"}, {{"available", false}, {"error", "the update service offers an unreadable version: next"}}},
  };
  for (const auto& [paths, reply] : cases) {
    std::vector<std::string> endpoints;
    for (const auto& path : paths) endpoints.push_back(service.url(path));
    const auto updater = Updater::create(endpoints, "3.0.10");
    ASSERT_TRUE(updater.ok());
    EXPECT_EQ(update_check_reply(*updater), reply) << paths.front();
  }
}

}  // namespace
}  // namespace quorvel
