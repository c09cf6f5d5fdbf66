#pragma once

#include <chrono>
#include <future>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "context/command_table.h"
#include "util/event_bus.h"
#include "util/runtime.h"

namespace quorvel::testing {

// A command table on a runtime of its own with a bus beside it: enough for
// commands that need no application around them.
class CommandRunner {
 public:
  ~CommandRunner() {
    runtime.shutdown();
    runtime.wait_idle(std::chrono::seconds(2));
  }

  // The reply as the page receives it: the result's JSON, or the error as a JSON string.
  std::pair<bool, std::string> invoke_text(const std::string& command,
                                           const nlohmann::json& args = nlohmann::json::object()) {
    std::promise<std::pair<bool, std::string>> answer;
    commands.invoke(command, args.dump(), runtime, [&answer](CommandReply reply) {
      if (reply) {
        answer.set_value({true, reply->text});
      } else {
        answer.set_value({false, nlohmann::json(reply.error().text).dump()});
      }
    });
    return answer.get_future().get();
  }

  Runtime runtime;
  EventBus events{runtime};
  CommandTable commands;
};

}  // namespace quorvel::testing
