/*
 * Feeds small YAML texts through parse() and Resolver::create() and checks what aliases and "<<"
 * merges come out as. Resolved keeps a document together with its resolver for the tests that look
 * values up, while refusal() reduces the outcome to one string for the tests about the nesting
 * bound. Tests that use Resolved assert its resolver first, because value() and scalar()
 * dereference it unchecked.
 */
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/yaml_merge_chain.h"
#include "util/yaml_document.h"
#include "util/yaml_resolver.h"

namespace quorvel::yaml {
namespace {

// Parsed and resolved; the document must outlive the resolver.
struct Resolved {
  // ASSERT macros return from the function and so cannot be used in a constructor. A failure is
  // therefore only recorded here, and resolver stays empty when creation failed.
  explicit Resolved(std::string_view text) {
    auto parsed = parse(text);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().text);
    // The document reaches its final place before create() sees it, so the resolver is built on
    // the member and not on a temporary.
    if (parsed) document = std::move(parsed).value();
    auto created = Resolver::create(document);
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().text);
    if (created) resolver.emplace(std::move(created).value());
  }

  // What `key` holds in the top-level value `name`.
  const Node* value(std::string_view name, std::string_view key) {
    // Null stands for a missing name as well as a missing key, so a test for absence cannot tell
    // the two apart.
    const Node* mapping = resolver->get(document.root(), name);
    return mapping != nullptr ? resolver->get(*mapping, key) : nullptr;
  }

  // "(absent)" when missing.
  std::string scalar(std::string_view name, std::string_view key) {
    const Node* found = value(name, key);
    return found != nullptr ? found->scalar() : "(absent)";
  }

  // Members are destroyed in reverse order, so declaring document before resolver keeps it alive
  // until the resolver is gone.
  Document document;
  std::optional<Resolver> resolver;
};

// The prefix keeps a parse error from being mistaken for a refusal by the resolver.
std::string refusal(const std::string& text) {
  auto parsed = parse(text);
  if (!parsed) return "(not parsed) " + parsed.error().text;
  auto resolver = Resolver::create(*parsed);
  return resolver ? "(resolved)" : resolver.error().text;
}

TEST(YamlResolver, AnAliasStandsForTheDefinitionCurrentWhereItStands) {
  // The anchor x is defined three times: b sees "one", d comes after the second definition and
  // sees "two", and the alias in e already refers to the list being defined.
  Resolved r("a: &x one\nb: *x\nc: &x two\nd: *x\ne: &x [*x]\n");
  ASSERT_TRUE(r.resolver);
  const Node& root = r.document.root();
  EXPECT_EQ(r.resolver->follow(root.get("b"))->scalar(), "one");
  EXPECT_EQ(r.resolver->follow(root.get("d"))->scalar(), "two");
  EXPECT_EQ(r.resolver->follow(&root.get("e")->items()[0]), root.get("e")) << "an alias inside its own definition";
  EXPECT_EQ(r.resolver->get(root, "b")->scalar(), "one") << "values come followed";
  EXPECT_EQ(r.resolver->follow(root.get("a")), root.get("a"));
  EXPECT_EQ(r.resolver->follow(nullptr), nullptr);
}

TEST(YamlResolver, MergesLendKeysAfterTheMappingsOwnInTheirOrder) {
  Resolved r(R"(base: &base {type: select, proxies: [HK]}
auto: &auto {type: url-test, <<: *base}
list: &list [*auto, *base]
own: {<<: [*auto, *base], type: fallback}
first: {<<: [*auto, *base]}
listed: {<<: *list}
inline: {<<: {type: inline}}
skips: {<<: [plain, [*auto], *base]}
self: &self {<<: [*self, *base]}
outer: &outer {lend: {<<: *outer}, type: outer}
)");
  ASSERT_TRUE(r.resolver);
  EXPECT_EQ(r.scalar("own", "type"), "fallback") << "a key written in the mapping wins";
  EXPECT_EQ(r.scalar("first", "type"), "url-test") << "the first merge that has the key wins";
  ASSERT_NE(r.value("first", "proxies"), nullptr) << "lent by the merge's own merge";
  EXPECT_EQ(r.value("first", "proxies")->items()[0].scalar(), "HK");
  EXPECT_EQ(r.scalar("listed", "type"), "url-test") << "an alias of a list of mappings";
  EXPECT_EQ(r.scalar("inline", "type"), "inline");
  // The nested list is not flattened: had [*auto] lent its keys, the answer would be "url-test".
  EXPECT_EQ(r.scalar("skips", "type"), "select") << "items that are not mappings lend nothing";
  EXPECT_EQ(r.scalar("self", "type"), "select") << "a merge of itself lends nothing";
  EXPECT_EQ(r.scalar("base", "missing"), "(absent)");
  // The type written in outer would show up here if the enclosing mapping were merged, so null
  // proves it was passed over.
  EXPECT_EQ(r.resolver->get(*r.value("outer", "lend"), "type"), nullptr) << "nor does a merge of a mapping around it";
  EXPECT_EQ(r.value("list", "type"), nullptr) << "not a mapping";
}

TEST(YamlResolver, MergeChainsAnswerWithoutWalkingEveryPath) {
  for (const int levels : {20, 40}) {
    const std::string top = "*m" + std::to_string(levels);
    // The chain is listed before tail, so its keys come first in the lookup. No time limit is
    // asserted, but work that doubled per level would take about a million steps for 20 levels and
    // 10^12 for 40.
    Resolved r("tail: &tail {found: yes}\n" + testing::merge_chain(levels) + "deep: {<<: [" + top + ", *tail]}\n");
    ASSERT_TRUE(r.resolver) << levels;
    EXPECT_EQ(r.scalar("deep", "found"), "yes") << levels;
    EXPECT_EQ(r.scalar("deep", "missing"), "(absent)") << levels;
  }
}

TEST(YamlResolver, RefusesMergesNestedDeeperThanTheBound) {
  EXPECT_EQ(refusal(testing::merge_chain(64)), "(resolved)");
  EXPECT_EQ(refusal(testing::merge_chain(64) + "top: {<<: *m64}\n"), "yaml merges nest deeper than 64 levels");
  // One merge on top of 63 levels makes exactly 64, which shows that the list around the alias
  // does not count as a level.
  EXPECT_EQ(refusal(testing::merge_chain(63) + "top: {<<: [*m63]}\n"), "(resolved)");
  // The deepest item of the list decides, even when a shallow one stands before it.
  EXPECT_EQ(refusal(testing::merge_chain(64) + "top: {<<: [*m0, *m64]}\n"), "yaml merges nest deeper than 64 levels");
}

}  // namespace
}  // namespace quorvel::yaml
