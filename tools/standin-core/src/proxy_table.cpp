/*
 * Builds one list of entries from the built-ins, the configured proxies and the groups, with a
 * name index beside it, and keeps choices and delay history in those entries. What a group
 * currently uses is not stored but worked out by now_of from the choice, the pin and the members'
 * latest delays, so a recorded delay can change the next answer. JSON output, UDP support and
 * delay targets all go through now_of. Entries are added only during construction, which keeps the
 * indexes and the pointers from find valid afterwards.
 */
#include "proxy_table.h"

#include <algorithm>

#include "timestamp.h"

namespace standin {
namespace {

constexpr size_t kHistoryLength = 10;
// Group nesting is loop-free after validation; the bound only guards against surprises.
constexpr int kMaxNesting = 32;

bool lists(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Later entries win a name clash in the index, so the order is built-ins, proxies, groups, then
// GLOBAL. Delay history is not taken over from the previous table; it starts empty.
ProxyTable::ProxyTable(const Config& config, const ProxyTable* previous) {
  for (const BuiltinProxy& builtin : builtin_proxies())
    add_node(std::string(builtin.name), builtin.shown_type, true, {});
  for (const ProxyConfig& proxy : config.proxies) {
    add_node(proxy.name, proxy.type, proxy.udp, proxy.server);
  }
  bool declares_global = false;
  for (const GroupConfig& group : config.groups) {
    declares_global = declares_global || group.name == kGlobal;
    // Providers are never fetched, so a group fed only by them holds the placeholder entry.
    std::vector<std::string> members = group.members;
    if (members.empty()) members.emplace_back(kCompatible);
    add_group(group.name, group.kind, std::move(members));
  }
  // A configuration may define GLOBAL itself. Otherwise a Selector is made from DIRECT, REJECT,
  // every configured proxy and every configured group, so it starts out on DIRECT, its first
  // member.
  if (!declares_global) {
    std::vector<std::string> members{std::string(kDirect), std::string(kReject)};
    for (const ProxyConfig& proxy : config.proxies) members.push_back(proxy.name);
    for (const GroupConfig& group : config.groups) members.push_back(group.name);
    add_group(std::string(kGlobal), GroupKind::Selector, std::move(members));
  }

  if (previous == nullptr) return;
  for (Entry& entry : entries_) {
    const Entry* before = previous->find(entry.name);
    // The kind must match as well as the name: a "select" group that became "url-test" loses its
    // choice, because the two kinds keep it in different fields.
    if (!entry.group || before == nullptr || before->group != entry.group) continue;
    if (lists(entry.members, before->selected)) entry.selected = before->selected;
    if (lists(entry.members, before->fixed)) entry.fixed = before->fixed;
  }
}

// The entry keeps only a view of the type, so that text must outlive the table.
void ProxyTable::add_node(std::string name, std::string_view type, bool udp, Endpoint server) {
  // The size before the append is the index of the new entry, so this line has to come before
  // emplace_back.
  index_[name] = entries_.size();
  Entry& entry = entries_.emplace_back();
  entry.name = std::move(name);
  entry.type = type;
  entry.udp = udp;
  entry.server = std::move(server);
}

// The UDP flag passed here has no effect, since udp_of asks the current member of a group instead.
void ProxyTable::add_group(std::string name, GroupKind kind, std::vector<std::string> members) {
  add_node(std::move(name), group_kind_name(kind), false, {});
  entries_.back().group = kind;
  entries_.back().members = std::move(members);
}

ProxyTable::Entry* ProxyTable::find(std::string_view name) {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

const ProxyTable::Entry* ProxyTable::find(std::string_view name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

// An entry that was never tested counts as alive; after that only the latest sample matters. For a
// group this is its own history, not that of its members.
bool ProxyTable::alive(const Entry& entry) const {
  return entry.history.empty() || entry.history.back().delay > 0;
}

// Needs an entry that is a group with at least one member, as *group.group and members.front()
// rely on both. The constructor ensures the latter by putting COMPATIBLE into empty groups.
std::string ProxyTable::now_of(const Entry& group) const {
  const std::vector<std::string>& members = group.members;
  switch (*group.group) {
    case GroupKind::Selector:
      return !group.selected.empty() ? group.selected : members.front();
    case GroupKind::URLTest: {
      if (!group.fixed.empty()) return group.fixed;
      std::string fastest = members.front();
      int64_t best = 0;
      for (const std::string& name : members) {
        const Entry* member = find(name);
        if (member == nullptr || member->history.empty()) continue;
        const int64_t delay = member->history.back().delay;
        // A best of 0 means nothing was found yet, and samples of 0 are failures. Latest delays of
        // 120, 0 and 80 pick the third member; on a tie the earlier one stays, and with no usable
        // sample the first member is returned.
        if (delay > 0 && (best == 0 || delay < best)) {
          best = delay;
          fastest = name;
        }
      }
      return fastest;
    }
    case GroupKind::Fallback: {
      if (!group.fixed.empty()) return group.fixed;
      // Untested members count as alive, so a fresh table gives the first member. It is passed
      // over only once its latest test has failed.
      const auto first_alive = std::find_if(members.begin(), members.end(), [this](const std::string& name) {
        const Entry* member = find(name);
        return member != nullptr && alive(*member);
      });
      return first_alive != members.end() ? *first_alive : members.front();
    }
    case GroupKind::LoadBalance:
    case GroupKind::Relay:
      return "";
  }
  return "";
}

// Follows current members down to a plain node and returns that node's flag. A missing member or
// nesting beyond the bound gives false.
bool ProxyTable::udp_of(const Entry& entry, int depth) const {
  if (!entry.group) return entry.udp;
  const Entry* now = find(now_of(entry));
  return now != nullptr && depth < kMaxNesting && udp_of(*now, depth + 1);
}

nlohmann::json ProxyTable::entry_to_json(const Entry& entry) const {
  nlohmann::json history = nlohmann::json::array();
  for (const DelaySample& sample : entry.history) history.push_back({{"time", sample.time}, {"delay", sample.delay}});
  nlohmann::json out = {
      {"name", entry.name}, {"type", entry.type},    {"udp", udp_of(entry, 0)}, {"xudp", false},
      {"tfo", false},       {"alive", alive(entry)}, {"history", history},      {"extra", nlohmann::json::object()},
  };
  if (entry.group) {
    out["all"] = entry.members;
    out["now"] = now_of(entry);
    out["hidden"] = false;
    out["icon"] = "";
    if (*entry.group == GroupKind::URLTest || *entry.group == GroupKind::Fallback) out["fixed"] = entry.fixed;
  }
  return out;
}

nlohmann::json ProxyTable::to_json() const {
  nlohmann::json proxies = nlohmann::json::object();
  for (const Entry& entry : entries_) proxies[entry.name] = entry_to_json(entry);
  return {{"proxies", std::move(proxies)}};
}

std::optional<nlohmann::json> ProxyTable::entry_json(std::string_view name) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return std::nullopt;
  return entry_to_json(*entry);
}

// Stores the member as the pin for URLTest and Fallback and as the selection for Selector. A plain
// node has no group kind, so it fails the kind test and gives NotSelectable.
ChoiceOutcome ProxyTable::choose(std::string_view group, std::string_view member) {
  Entry* entry = find(group);
  if (entry == nullptr) return ChoiceOutcome::UnknownProxy;
  const bool pinnable = entry->group == GroupKind::URLTest || entry->group == GroupKind::Fallback;
  if (entry->group != GroupKind::Selector && !pinnable) return ChoiceOutcome::NotSelectable;
  if (!lists(entry->members, member)) return ChoiceOutcome::UnknownMember;
  (pinnable ? entry->fixed : entry->selected) = std::string(member);
  return ChoiceOutcome::Done;
}

ChoiceOutcome ProxyTable::clear_fixed(std::string_view group) {
  Entry* entry = find(group);
  if (entry == nullptr) return ChoiceOutcome::UnknownProxy;
  if (entry->group != GroupKind::URLTest && entry->group != GroupKind::Fallback) return ChoiceOutcome::NotSelectable;
  entry->fixed.clear();
  return ChoiceOutcome::Done;
}

// Returns nullopt only for an unknown name. A known entry that leads to no server gives a default
// DelayTarget, so callers can tell "not found" from "nothing to connect to".
std::optional<DelayTarget> ProxyTable::delay_target(std::string_view name) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return std::nullopt;
  // A group is measured through the member it currently uses.
  for (int depth = 0; entry != nullptr && entry->group && depth < kMaxNesting; ++depth) entry = find(now_of(*entry));
  // Still being on a group here means that the nesting bound was reached.
  if (entry == nullptr || entry->group) return DelayTarget{};
  // A direct entry has no server of its own, so the test URL's host is measured. This must come
  // before the check for an empty host.
  if (entry->type == kDirectType) return DelayTarget{DelayTarget::Kind::TestUrl, {}};
  if (entry->server.host.empty()) return DelayTarget{};
  return DelayTarget{DelayTarget::Kind::Server, entry->server};
}

std::optional<std::vector<std::string>> ProxyTable::group_members(std::string_view name) const {
  const Entry* entry = find(name);
  if (entry == nullptr || !entry->group) return std::nullopt;
  return entry->members;
}

// An unknown name is ignored, which lets a caller report a result for an entry that is no longer
// in the table.
void ProxyTable::record_delay(std::string_view name, int64_t delay_ms) {
  Entry* entry = find(name);
  if (entry == nullptr) return;
  entry->history.push_back({rfc3339_now(), delay_ms});
  // One sample is added per call, so removing one is enough: the eleventh sample pushes out the
  // oldest.
  if (entry->history.size() > kHistoryLength) entry->history.pop_front();
}

}  // namespace standin
