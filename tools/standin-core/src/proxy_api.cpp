/*
 * Answers the HTTP calls that list proxies, pick or unpin a group's member and measure delays.
 * Handlers reach the proxy table through context.core.with_proxies and turn its outcomes into
 * status codes; those that read request.names[0] need a route that supplies a name. Delay calls
 * copy their targets out of the table, probe them outside with_proxies, then enter it again to
 * record the results by name. No pointer into the table is held while the network is waited for.
 */
#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>

#include "api.h"

namespace standin {
namespace {

// Members are tested at once, up to this many at a time.
constexpr size_t kMaxParallelProbes = 256;

struct DelayQuery {
  std::chrono::milliseconds timeout;
  Endpoint test_url;
};

// Both parameters must be usable, or the result is nullopt, which the callers answer with 400. The
// timeout has to be a whole number that fits 16 bits: "5000" passes, "5000ms" leaves text unread
// and "40000" is out of range.
std::optional<DelayQuery> read_delay_query(const httplib::Request& request) {
  const std::string timeout_text = request.get_param_value("timeout");
  int16_t timeout = 0;
  const auto [end, ec] = std::from_chars(timeout_text.data(), timeout_text.data() + timeout_text.size(), timeout);
  if (timeout_text.empty() || ec != std::errc() || end != timeout_text.data() + timeout_text.size()) {
    return std::nullopt;
  }
  const auto test_url = endpoint_of_url(request.get_param_value("url"));
  if (!test_url.ok()) return std::nullopt;
  return DelayQuery{std::chrono::milliseconds(timeout), test_url.value()};
}

// Maps timeouts and failures to 0, the value the table reads as "not alive" and skips when it
// looks for the fastest member.
int64_t recorded_delay(const ProbeOutcome& outcome) {
  return outcome.kind == ProbeOutcome::Kind::Answered ? outcome.delay_ms : 0;
}

// Returns outcomes in the order of the targets. With 300 targets, 256 workers start and the other
// 44 targets go to whichever workers finish first; with no targets no thread is started.
std::vector<ProbeOutcome> probe_all(const std::vector<DelayTarget>& targets, const DelayQuery& query) {
  std::vector<ProbeOutcome> outcomes(targets.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (size_t i = 0; i < std::min(targets.size(), kMaxParallelProbes); ++i) {
    workers.emplace_back([&] {
      // The atomic increment gives each index to a single worker, so no two threads write the same
      // element. The vector has its full size beforehand and must not be resized while they run.
      for (size_t index; (index = next++) < targets.size();) {
        outcomes[index] = probe(targets[index], query.test_url, query.timeout);
      }
    });
  }
  // The workers use this function's locals by reference, so all must have ended before it returns.
  for (std::thread& worker : workers) worker.join();
  return outcomes;
}

}  // namespace

void get_proxies(ApiContext& context, const ApiRequest&, httplib::Response& response) {
  reply_json(response, 200, context.core.with_proxies([](const ProxyTable& table) { return table.to_json(); }));
}

void get_proxy(ApiContext& context, const ApiRequest& request, httplib::Response& response) {
  const auto entry =
      context.core.with_proxies([&](const ProxyTable& table) { return table.entry_json(request.names[0]); });
  if (!entry) return reply_message(response, 404, kNotFound);
  reply_json(response, 200, *entry);
}

void put_proxy(ApiContext& context, const ApiRequest& request, httplib::Response& response) {
  const std::string& group = request.names[0];
  // Checked ahead of the body, so an unknown group gets 404 even when the body is malformed as
  // well.
  if (!context.core.with_proxies([&](const ProxyTable& table) { return table.contains(group); }))
    return reply_message(response, 404, kNotFound);
  const auto body = parse_body(request.http);
  if (!body || !body->is_object() || !body->contains("name") || !(*body)["name"].is_string()) {
    return reply_message(response, 400, kBodyInvalid);
  }
  const std::string member = (*body)["name"].get<std::string>();
  // The group is looked up afresh in this second with_proxies call, so UnknownProxy still has to
  // be handled despite the check above.
  switch (context.core.with_proxies([&](ProxyTable& table) { return table.choose(group, member); })) {
    case ChoiceOutcome::Done:
      return reply_no_content(response);
    case ChoiceOutcome::UnknownProxy:
      return reply_message(response, 404, kNotFound);
    case ChoiceOutcome::NotSelectable:
      return reply_message(response, 400, "Must be a Selector");
    case ChoiceOutcome::UnknownMember:
      return reply_message(response, 400, "proxy not exist");
  }
}

void delete_proxy(ApiContext& context, const ApiRequest& request, httplib::Response& response) {
  switch (context.core.with_proxies([&](ProxyTable& table) { return table.clear_fixed(request.names[0]); })) {
    case ChoiceOutcome::Done:
      return reply_no_content(response);
    case ChoiceOutcome::UnknownProxy:
      return reply_message(response, 404, kNotFound);
    // Reached for NotSelectable, for example when the name is a Selector or a plain proxy, neither
    // of which can be unpinned.
    default:
      return reply_message(response, 400, kBodyInvalid);
  }
}

void get_proxy_delay(ApiContext& context, const ApiRequest& request, httplib::Response& response) {
  const std::string& name = request.names[0];
  const auto target = context.core.with_proxies([&](const ProxyTable& table) { return table.delay_target(name); });
  if (!target) return reply_message(response, 404, kNotFound);
  const auto query = read_delay_query(request.http);
  if (!query) return reply_message(response, 400, kBodyInvalid);

  const ProbeOutcome outcome = probe(*target, query->test_url, query->timeout);
  // Failures are recorded too, before the reply is chosen, so a later listing shows the entry as
  // not alive.
  context.core.with_proxies([&](ProxyTable& table) { table.record_delay(name, recorded_delay(outcome)); });
  switch (outcome.kind) {
    case ProbeOutcome::Kind::Answered:
      return reply_json(response, 200, {{"delay", outcome.delay_ms}});
    case ProbeOutcome::Kind::TimedOut:
      return reply_message(response, 504, kTimeout);
    case ProbeOutcome::Kind::Failed:
      return reply_message(response, 503, "An error occurred in the delay test");
  }
}

void get_group_delay(ApiContext& context, const ApiRequest& request, httplib::Response& response) {
  const auto members =
      context.core.with_proxies([&](const ProxyTable& table) { return table.group_members(request.names[0]); });
  if (!members) return reply_message(response, 404, kNotFound);
  const auto query = read_delay_query(request.http);
  if (!query) return reply_message(response, 400, kBodyInvalid);

  const std::vector<DelayTarget> targets = context.core.with_proxies([&](const ProxyTable& table) {
    std::vector<DelayTarget> out;
    // A member that can't be found still takes a slot, because targets, outcomes and members are
    // matched by index below.
    for (const std::string& member : *members) out.push_back(table.delay_target(member).value_or(DelayTarget{}));
    return out;
  });
  const std::vector<ProbeOutcome> outcomes = probe_all(targets, *query);

  nlohmann::json answered = nlohmann::json::object();
  // All results go in within one with_proxies call. The reply lists just the members that
  // answered, while the history also gets a 0 for those that did not.
  context.core.with_proxies([&](ProxyTable& table) {
    for (size_t i = 0; i < outcomes.size(); ++i) {
      table.record_delay((*members)[i], recorded_delay(outcomes[i]));
      if (outcomes[i].kind == ProbeOutcome::Kind::Answered) answered[(*members)[i]] = outcomes[i].delay_ms;
    }
  });
  if (answered.empty()) return reply_message(response, 504, "get delay: all proxies timeout");
  reply_json(response, 200, answered);
}

}  // namespace standin
