#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "delay_probe.h"

namespace standin {

enum class ChoiceOutcome { Done, UnknownProxy, NotSelectable, UnknownMember };

// The proxies and groups of the loaded configuration with their run-time state:
// the choice of each group and the latency history of every entry. Not thread-safe.
class ProxyTable {
 public:
  // Choices from `previous` survive where the group and the chosen member still exist.
  ProxyTable(const Config& config, const ProxyTable* previous);

  bool contains(std::string_view name) const { return find(name) != nullptr; }
  nlohmann::json to_json() const;  // {"proxies": {name: entry}}
  std::optional<nlohmann::json> entry_json(std::string_view name) const;

  // Selector: the current member; URLTest and Fallback: the pinned member.
  ChoiceOutcome choose(std::string_view group, std::string_view member);
  // Unpins a URLTest or Fallback group.
  ChoiceOutcome clear_fixed(std::string_view group);

  std::optional<DelayTarget> delay_target(std::string_view name) const;
  // nullopt when `name` is not a group.
  std::optional<std::vector<std::string>> group_members(std::string_view name) const;
  void record_delay(std::string_view name, int64_t delay_ms);  // 0 records a failure

 private:
  struct DelaySample {
    std::string time;
    int64_t delay;
  };
  struct Entry {
    std::string name;
    std::string_view type;
    bool udp = false;
    Endpoint server;
    std::optional<GroupKind> group;
    std::vector<std::string> members;
    std::string selected;  // Selector
    std::string fixed;     // URLTest, Fallback
    std::deque<DelaySample> history;
  };

  void add_node(std::string name, std::string_view type, bool udp, Endpoint server);
  void add_group(std::string name, GroupKind kind, std::vector<std::string> members);
  Entry* find(std::string_view name);
  const Entry* find(std::string_view name) const;
  bool alive(const Entry& entry) const;
  std::string now_of(const Entry& group) const;
  bool udp_of(const Entry& entry, int depth) const;
  nlohmann::json entry_to_json(const Entry& entry) const;

  std::vector<Entry> entries_;
  std::map<std::string, size_t, std::less<>> index_;
};

}  // namespace standin
