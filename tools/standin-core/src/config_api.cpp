/*
 * Answers the greeting, version and configuration requests. A PATCH hands its JSON to the core,
 * while a PUT first builds a complete Config through configuration_from() and reloads the core
 * only once that has succeeded, so a bad body or file leaves the running configuration alone.
 */
#include <filesystem>

#include "api.h"
#include "log.h"

namespace standin {
namespace {

constexpr std::string_view kVersion = "v1.19.0";

// The new configuration from the body of PUT /configs: inline text, a file, or the current file again.
Result<std::pair<Config, std::string>> configuration_from(const nlohmann::json& body, const Core& core) {
  if (!body.is_object()) return Error{std::string(kBodyInvalid)};
  // Has three outcomes: a missing or null key gives an empty string, a string gives its text, and
  // any other type gives nullopt, which is refused below. Testing contains() first matters because
  // operator[] on a const object must not be given a missing key.
  const auto text_of = [&body](const char* key) -> std::optional<std::string> {
    if (!body.contains(key) || body[key].is_null()) return std::string();
    if (!body[key].is_string()) return std::nullopt;
    return body[key].get<std::string>();
  };
  const auto path = text_of("path");
  const auto payload = text_of("payload");
  if (!path || !payload) return Error{std::string(kBodyInvalid)};

  // Inline text wins over a path. It is paired with the core's current path, so a later PUT with
  // {} reads that file again and not the inline text.
  if (!payload->empty()) {
    auto config = parse_config(*payload, core.home_dir());
    if (!config.ok()) return config.error();
    return std::pair{std::move(config).value(), core.config_path()};
  }
  const std::string file = path->empty() ? core.config_path() : *path;
  // A relative path is refused before anything is read; an empty one has already been replaced by
  // the core's own path.
  if (!std::filesystem::path(file).is_absolute()) return Error{"path is not a absolute path"};
  auto config = load_config(file, core.home_dir());
  if (!config.ok()) return config.error();
  return std::pair{std::move(config).value(), file};
}

}  // namespace

void get_hello(ApiContext&, const ApiRequest&, httplib::Response& response) {
  reply_json(response, 200, {{"hello", "mihomo"}});
}

void get_version(ApiContext&, const ApiRequest&, httplib::Response& response) {
  reply_json(response, 200, {{"meta", true}, {"version", kVersion}});
}

void get_configs(ApiContext& context, const ApiRequest&, httplib::Response& response) {
  reply_json(response, 200, to_json(context.core.general()));
}

void patch_configs(ApiContext& context, const ApiRequest& request, httplib::Response& response) {
  const auto body = parse_body(request.http);
  // The order matters: the body is dereferenced only when it parsed. Both failures get the same
  // reply.
  if (!body || !context.core.patch(*body).ok()) return reply_message(response, 400, kBodyInvalid);
  reply_no_content(response);
}

void put_configs(ApiContext& context, const ApiRequest& request, httplib::Response& response) {
  const auto body = parse_body(request.http);
  if (!body) return reply_message(response, 400, kBodyInvalid);
  auto next = configuration_from(*body, context.core);
  if (!next.ok()) {
    logging::error("configuration reload failed: " + next.error().message);
    return reply_message(response, 400, next.error().message);
  }
  auto& [config, path] = next.value();
  // A refusing core keeps what it runs, so loading that same text again still works.
  if (context.faults.reject_reload && config.source != context.core.source()) {
    return reply_message(response, 400, "configuration reload refused (STANDIN_REJECT_RELOAD)");
  }
  // Passed without std::move, since the log line below still reads both.
  context.core.reload(config, path);
  logging::info("configuration reloaded from " + path + ": " + std::to_string(config.proxies.size()) + " proxies, " +
                std::to_string(config.groups.size()) + " groups, " + std::to_string(config.rule_count) + " rules");
  reply_no_content(response);
}

}  // namespace standin
