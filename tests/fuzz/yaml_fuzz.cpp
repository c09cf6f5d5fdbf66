// Subscriptions come from providers we do not control. Whatever text the YAML
// layer accepts must survive being written back: the same tree when read
// again, and the same proxy groups for the reader that follows aliases and
// merges.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "proxy/selection_model.h"
#include "util/yaml_document.h"
#include "util/yaml_resolver.h"

namespace {

using namespace quorvel;

// An alias cap that hostile inputs reach within the fuzzer's few kilobytes.
yaml::Limits fuzz_limits() {
  yaml::Limits limits;
  limits.max_aliases = 256;
  return limits;
}

[[noreturn]] void fail(const char* broken) {
  std::fprintf(stderr, "yaml round trip: %s\n", broken);
  std::abort();
}

// Where `a` and `b` first differ in kind, value, type, tag, anchor, alias or
// order (not in the way each is written: an empty null may come back as
// "null"); nullopt when nowhere.
std::optional<std::string> first_difference(const yaml::Node& a, const yaml::Node& b, const std::string& path) {
  if (a.kind() != b.kind() || a.tag() != b.tag() || a.anchor() != b.anchor() || a.alias_name() != b.alias_name() ||
      a.size() != b.size()) {
    return path;
  }
  const bool both_null = a.is_null() && b.is_null();
  if (a.is_scalar() && (a.scalar_type() != b.scalar_type() || (!both_null && a.scalar() != b.scalar()))) {
    return path + " (\"" + a.scalar() + "\" read back as \"" + b.scalar() + "\")";
  }
  for (std::size_t i = 0; i < a.items().size(); ++i) {
    if (auto found = first_difference(a.items()[i], b.items()[i], path + "[" + std::to_string(i) + "]")) return found;
  }
  for (std::size_t i = 0; i < a.entries().size(); ++i) {
    const yaml::Entry& x = a.entries()[i];
    const yaml::Entry& y = b.entries()[i];
    const std::string at = path + "{" + std::to_string(i) + "}";
    if (auto found = first_difference(x.key, y.key, at + " key")) return found;
    if (auto found = first_difference(x.value, y.value, at)) return found;
  }
  return std::nullopt;
}

// The group reader's answer as one comparable text.
std::string groups_read(std::string_view text) {
  auto config = proxy_mode::parse_proxy_config(text);
  if (!config) return "error: " + config.error().text;
  std::string read;
  for (const proxy_mode::ConfigGroup& group : config->groups) {
    read += group.name + '\0' + group.type;
    for (const std::string& member : group.proxies) read += '\0' + member;
    read += '\n';
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = yaml::parse(input, fuzz_limits());
  if (!first) return 0;
  const std::string written = yaml::dump(*first);
  const auto second = yaml::parse(written, fuzz_limits());
  if (!second) fail(("the written text is refused: " + second.error().text).c_str());
  if (const auto differs = first_difference(first->root(), second->root(), "root")) {
    fail(("the tree read back differs at " + *differs).c_str());
  }
  if (yaml::dump(*second) != written) fail("writing it again gives another text");
  if (yaml::Resolver::create(*first).ok() != yaml::Resolver::create(*second).ok()) fail("merges resolve differently");
  if (groups_read(input) != groups_read(written)) fail("the proxy groups read differently");
  return 0;
}
