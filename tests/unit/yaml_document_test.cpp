/*
 * Checks the YAML document library: parsing into a node tree, the limits on input, writing the
 * tree back, and editing it. Most tests take text through parse() to a Document, then through
 * dump() to text, and compare either the exact text or the two trees with expect_same_tree().
 * Parsing keeps styles, tags, anchors and aliases on the nodes, which is what lets the round-trip
 * tests demand them back. Errors are compared by their full message, position included.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "util/yaml_document.h"

namespace quorvel::yaml {
namespace {

using Style = ScalarStyle;

// A refused text fails the test with the error and the text, then yields an empty document so that
// the caller can go on.
Document parse_ok(std::string_view text) {
  Result<Document> parsed = parse(text);
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().text) << "\n" << text;
  return parsed.ok() ? std::move(parsed).value() : Document();
}

// Text that is accepted by mistake gives "(parsed)", which matches no expected message and so
// shows up as a plain mismatch.
std::string parse_error(std::string_view text, const Limits& limits = {}) {
  Result<Document> parsed = parse(text, limits);
  return parsed.ok() ? "(parsed)" : parsed.error().text;
}

Document reparse(const Document& document) { return parse_ok(dump(document)); }

// Meaning (kind, value, type, tag, anchor, alias, order) and, with
// `styles`, the way each node is written as well.
void expect_same_tree(const Node& a, const Node& b, bool styles, const std::string& path = "root") {
  // Fatal, as the calls below suit one kind of node. It leaves only this call, so the caller goes
  // on to compare the siblings.
  ASSERT_EQ(a.kind(), b.kind()) << path;
  EXPECT_EQ(a.tag(), b.tag()) << path;
  EXPECT_EQ(a.anchor(), b.anchor()) << path;
  EXPECT_EQ(a.alias_name(), b.alias_name()) << path;
  // Also fatal: the loops below index `b` by the positions of `a`.
  ASSERT_EQ(a.size(), b.size()) << path;
  if (a.is_scalar()) {
    EXPECT_EQ(a.scalar(), b.scalar()) << path;
    EXPECT_EQ(a.scalar_type(), b.scalar_type()) << path << " = " << a.scalar();
    if (styles) {
      EXPECT_EQ(a.scalar_style(), b.scalar_style()) << path << " = " << a.scalar();
    }
  }
  // YAML has no block form for an empty sequence or mapping, so an empty one may come back as flow
  // and its style is not compared.
  if (styles && a.size() > 0) {
    EXPECT_EQ(a.collection_style(), b.collection_style()) << path;
  }
  for (std::size_t i = 0; i < a.items().size(); ++i) {
    expect_same_tree(a.items()[i], b.items()[i], styles, path + "[" + std::to_string(i) + "]");
  }
  // Entries are compared by position, so a changed key order counts as a difference. Keys are
  // compared as full nodes, since they carry tags, anchors and styles of their own.
  for (std::size_t i = 0; i < a.entries().size(); ++i) {
    const std::string at = path + "." + a.entries()[i].key.scalar();
    expect_same_tree(a.entries()[i].key, b.entries()[i].key, styles, at + " (key)");
    expect_same_tree(a.entries()[i].value, b.entries()[i].value, styles, at);
  }
}

// One text with block and flow collections, the scalar styles, tags, anchors, aliases and a merge
// key. The parse test and the round-trip test both quote parts of it exactly, so a change to a
// name, quote or indent here has to be made there too. The blank line after "kept" belongs to the
// `|+` value.
constexpr std::string_view kSubscription = R"(mixed-port: 7890
allow-lan: false
mode: rule
log-level: warning
secret: ''
dns: null
base: &base
  type: ss
  cipher: aes-256-gcm
  udp: true
proxies:
  - name: 🇭🇰 香港 01
    <<: *base
    server: hk01.example.com
    port: 443
    password: "0123"
  - {name: "🇯🇵 日本 02 ✈", type: vmess, server: 203.0.113.7, port: 8443, uuid: 7f3c2a1e-5b6d-4c8e-9f0a-1b2c3d4e5f60, alterId: 0, ws-opts: {path: /ws, headers: {Host: cdn.example.com}}}
  - name: trojan-1
    type: trojan
    server: tr.example.com
    port: 443
    password: 'yes'
    sni: "on"
    alpn: ["h2", http/1.1]
    flags: [!!str 123, "null", "1e3", 0x1F, .inf, 2001-12-14, ~, "", true]
    note: !!str 0123
    local: !custom {a: 1}
    ca: |
      -----BEGIN CERTIFICATE-----
      MIIBszCCAVmgAwIBAgIUQ
        indented line
      -----END CERTIFICATE-----
    banner: >-
      folded text that
      joins into one line

      and a second paragraph
    keep: |+
      kept

proxy-groups:
  - &main
    name: 节点选择
    type: select
    proxies: &members
      - 🇭🇰 香港 01
      - "🇯🇵 日本 02 ✈"
  - name: auto
    type: url-test
    proxies: *members
    url: http://www.gstatic.com/generate_204
    interval: 300
  - *main
rules:
  - DOMAIN-SUFFIX,google.com,节点选择
  - MATCH,DIRECT
)";

TEST(YamlParse, ReadsOrderStylesTagsAnchorsAndAliases) {
  const Document doc = parse_ok(kSubscription);
  const Node& root = doc.root();
  ASSERT_TRUE(root.is_mapping());
  std::vector<std::string> keys;
  for (const Entry& entry : root.entries()) keys.push_back(entry.key.scalar());
  EXPECT_EQ(keys, (std::vector<std::string>{"mixed-port", "allow-lan", "mode", "log-level", "secret", "dns", "base",
                                            "proxies", "proxy-groups", "rules"}));

  const Node& proxies = *root.get("proxies");
  ASSERT_EQ(proxies.size(), 3u);
  const Node& hk = proxies.items()[0];
  EXPECT_EQ(hk.get("name")->scalar(), "🇭🇰 香港 01");
  // The merge key is an ordinary entry whose value is an alias; the fields of `base` are not
  // copied into this proxy.
  EXPECT_TRUE(hk.get("<<")->is_alias());
  EXPECT_EQ(hk.get("<<")->alias_name(), "base");
  EXPECT_EQ(hk.get("password")->scalar_style(), Style::DoubleQuoted);
  EXPECT_EQ(hk.get("password")->scalar_type(), ScalarType::String);
  EXPECT_EQ(hk.get("port")->as_int(), 443);

  const Node& jp = proxies.items()[1];
  EXPECT_EQ(jp.collection_style(), CollectionStyle::Flow);
  EXPECT_EQ(jp.get("ws-opts")->get("headers")->get("Host")->scalar(), "cdn.example.com");

  const Node& trojan = proxies.items()[2];
  // The tag is held in its full form, although the text has the short `!!str`.
  EXPECT_EQ(trojan.get("note")->tag(), "tag:yaml.org,2002:str");
  EXPECT_EQ(trojan.get("note")->scalar(), "0123");
  EXPECT_EQ(trojan.get("local")->tag(), "!custom");
  EXPECT_EQ(trojan.get("ca")->scalar_style(), Style::Literal);
  // A literal block loses the indentation its lines share and keeps the rest, so the two extra
  // spaces before "indented line" stay.
  EXPECT_EQ(trojan.get("ca")->scalar(),
            "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ\n  indented line\n-----END CERTIFICATE-----\n");
  // Folding turns a single line break into a space and the blank line into one newline; `>-` drops
  // the newline at the end.
  EXPECT_EQ(trojan.get("banner")->scalar(), "folded text that joins into one line\nand a second paragraph");
  EXPECT_EQ(trojan.get("keep")->scalar(), "kept\n\n");

  EXPECT_EQ(root.get("base")->anchor(), "base");
  EXPECT_TRUE(root.get("dns")->is_null());
  // A missing key gives nullptr, whereas `dns: null` above gives a node that is null. Callers have
  // to tell the two apart.
  EXPECT_EQ(root.get("absent"), nullptr);
  EXPECT_EQ(hk.get("name")->get("name"), nullptr);  // not a mapping
}

// The tag decides first, then quoting, then the look of the text: "0123" is a decimal 123 when
// plain but a string when quoted or tagged `!!str`. An integer beyond 64 bits keeps the type Int,
// yet as_int() returns nothing, so the type alone does not promise a value.
TEST(YamlParse, TypesScalarsByStyleAndTag) {
  struct Case {
    std::string_view text;
    ScalarType type;
    std::optional<std::int64_t> integer;
  };
  const Case cases[] = {
      {"0123", ScalarType::Int, 123},
      {"\"0123\"", ScalarType::String, {}},
      {"!!str 0123", ScalarType::String, {}},
      {"!!int \"42\"", ScalarType::Int, 42},
      {"0x1F", ScalarType::Int, 31},
      {"0o17", ScalarType::Int, 15},
      {"-12", ScalarType::Int, -12},
      {"9223372036854775807", ScalarType::Int, INT64_MAX},
      {"-9223372036854775808", ScalarType::Int, INT64_MIN},
      {"9223372036854775808", ScalarType::Int, {}},  // too large to hold
      {"1e3", ScalarType::Float, {}},
      {".inf", ScalarType::Float, {}},
      {"true", ScalarType::Bool, {}},
      {"yes", ScalarType::String, {}},
      {"~", ScalarType::Null, {}},
      {"", ScalarType::Null, {}},
      {"!custom 7", ScalarType::Int, 7},  // unknown tags are looked through
      {"! 7", ScalarType::String, {}},
  };
  // The cases become the items of one block sequence. The empty text turns into a bare "- ", which
  // reads as null.
  std::string text;
  for (const Case& c : cases) text += "- " + std::string(c.text) + "\n";
  const Document doc = parse_ok(text);
  const auto items = doc.root().items();
  ASSERT_EQ(items.size(), std::size(cases));
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].scalar_type(), cases[i].type) << cases[i].text;
    EXPECT_EQ(items[i].as_int(), cases[i].integer) << cases[i].text;
  }
  const Document flags = parse_ok("[true, FALSE, yes]");
  EXPECT_EQ(flags.root().items()[0].as_bool(), true);
  EXPECT_EQ(flags.root().items()[1].as_bool(), false);
  EXPECT_EQ(flags.root().items()[2].as_bool(), std::nullopt);  // a string under YAML 1.2
}

TEST(YamlParse, EmptyTextIsANullDocument) {
  for (const std::string_view text : {"", "# only a comment\n", "---\n", "--- ~\n...\n"}) {
    const Document doc = parse_ok(text);
    EXPECT_TRUE(doc.root().is_null()) << text;
    EXPECT_TRUE(reparse(doc).root().is_null()) << text;
  }
}

// Lines and columns count from 1, but the offset of a bad byte counts from 0: in "a: \xFF" it is
// 3. A duplicate is reported at its second key, and keys are compared by value, so `a` and `'a'`
// clash.
TEST(YamlParse, RefusesMalformedTextWithPosition) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"a: 1\nb: c: d\n", "invalid yaml: mapping values are not allowed in this context at line 2, column 5"},
      {"a: [1, 2\nb: 3\n",
       "invalid yaml: did not find expected ',' or ']' at line 2, column 2 (while parsing a flow sequence at line 1, "
       "column 4)"},
      {"a: *nowhere\n", "invalid yaml: undefined alias \"nowhere\" at line 1, column 4"},
      {"port: 1\nname: x\nport: 2\n", "invalid yaml: duplicate key \"port\" at line 3, column 1"},
      {"- {a: 1, 'a': 2}\n", "invalid yaml: duplicate key \"a\" at line 1, column 10"},
      {"a: 1\n---\nb: 2\n", "yaml text holds more than one document (the second starts at line 2, column 1)"},
      {"a: \xFF\n", "invalid yaml: invalid leading UTF-8 octet at offset 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// Duplicate keys are judged within one mapping: `x` appears four times here, each time in a
// different one.
TEST(YamlParse, KeysRepeatedInDifferentMappingsAreFine) {
  const Document doc = parse_ok("a: {x: 1, y: {x: 2}}\nb: {x: 3}\nx: 4\n");
  EXPECT_EQ(doc.root().get("a")->get("y")->get("x")->as_int(), 2);
  EXPECT_EQ(doc.root().get("x")->as_int(), 4);
}

TEST(YamlLimits, RefuseHostileDocuments) {
  const std::string deep_flow = std::string(65, '[') + std::string(65, ']');
  std::string deep_block;
  for (int i = 0; i < 65; ++i) deep_block += std::string(static_cast<std::size_t>(i) * 2, ' ') + "k:\n";
  deep_block += std::string(130, ' ') + "k: v\n";
  // The first alias starts at column 5 and each one takes four columns, so the eleventh, the first
  // over a limit of 10, is at 5 + 10 * 4 = 45.
  std::string many_aliases = "a: &a x\nl: [";
  for (int i = 0; i < 11; ++i) many_aliases += "*a, ";
  many_aliases += "]\n";

  struct Case {
    std::string text;
    Limits limits;
    std::string error;
  };
  const Case cases[] = {
      {std::string(32 * 1024 * 1024 + 1, ' '), Limits{}, "yaml document is larger than 32 MiB"},
      {std::string(1025, ' '), Limits{.max_bytes = 1024}, "yaml document is larger than 1024 bytes"},
      {deep_flow, Limits{}, "yaml document nests deeper than 64 levels at line 1, column 65"},
      {deep_block, Limits{}, "yaml document nests deeper than 64 levels at line 65, column 129"},
      {many_aliases, Limits{.max_aliases = 10}, "yaml document has more than 10 aliases at line 2, column 45"},
  };
  // The message is cut to 80 characters, because the first text is over 32 MiB long.
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text, c.limits), c.error) << c.text.substr(0, 80);

  // The limits are inclusive: 64 levels, 1024 bytes and 11 aliases pass where one more is refused.
  EXPECT_TRUE(parse(std::string(64, '[') + std::string(64, ']')).ok());
  EXPECT_TRUE(parse(std::string(1024, ' '), Limits{.max_bytes = 1024}).ok());
  EXPECT_TRUE(parse(many_aliases, Limits{.max_aliases = 11}).ok());
}

TEST(YamlLimits, AliasesAreNeverExpanded) {
  // Nine levels of ten aliases each would expand to a billion strings.
  std::string laughs = "l0: &l0 lol\n";
  for (int level = 1; level <= 9; ++level) {
    const std::string previous = "*l" + std::to_string(level - 1);
    laughs += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) laughs += previous + (i < 9 ? ", " : "]\n");
  }
  const Document doc = parse_ok(laughs);
  const Node& top = *doc.root().get("l9");
  ASSERT_EQ(top.size(), 10u);
  EXPECT_TRUE(top.items()[0].is_alias());
  // The dump is as long as the input only if each alias is written as an alias; expanding even one
  // level would make it longer.
  EXPECT_EQ(dump(doc).size(), laughs.size());
}

TEST(YamlRoundTrip, SubscriptionKeepsEveryValueTypeAndStyle) {
  const Document doc = parse_ok(kSubscription);
  const std::string text = dump(doc);
  expect_same_tree(doc.root(), parse_ok(text).root(), true);
  // Dumping what was read back must give the same text, so repeated saves do not drift.
  EXPECT_EQ(dump(parse_ok(text)), text);

  // The tree comparison does not see layout, so these lines pin down indentation, the place of
  // anchors and the one-line flow mapping.
  for (const std::string_view line : {
           "  - name: 🇭🇰 香港 01\n",
           "    <<: *base\n",
           "    password: \"0123\"\n",
           "    password: 'yes'\n",
           "    note: !!str 0123\n",
           "    local: !custom {a: 1}\n",
           "    ca: |\n      -----BEGIN CERTIFICATE-----\n",
           "  - &main\n    name: 节点选择\n",
           "    proxies: *members\n",
           "  - *main\n",
           "  - {name: \"🇯🇵 日本 02 ✈\", type: vmess, server: 203.0.113.7, port: 8443, uuid: "
           "7f3c2a1e-5b6d-4c8e-9f0a-1b2c3d4e5f60, alterId: 0, ws-opts: {path: /ws, headers: {Host: cdn.example.com}}}\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- in ---\n" << text;
  }
}

// Inside a flow collection, a plain scalar with `?` in it gets single quotes, while `a:b` stays
// plain. The styles therefore differ after the round trip, and only the meaning is compared.
TEST(YamlRoundTrip, FlowPlainScalarsThatSomeReadersWouldSplitAreQuoted) {
  const Document doc = parse_ok("ws-opts: {path: /ws?ed=2048, host: a:b, url: http://x/?q=1}\n");
  const std::string text = dump(doc);
  EXPECT_EQ(text, "ws-opts: {path: '/ws?ed=2048', host: a:b, url: 'http://x/?q=1'}\n");
  expect_same_tree(doc.root(), parse_ok(text).root(), false);
}

// In block context an empty value can stay empty, but in flow context, and as a key, it is written
// as `null`. `~` keeps its spelling, and an empty `!!str` is an empty string, not null.
TEST(YamlRoundTrip, EmptyValuesStayNull) {
  const Document doc = parse_ok("a:\nb: {x: , y}\nc: [~]\nd: !!str\n? \n: keyless\n");
  const std::string text = dump(doc);
  EXPECT_EQ(text, "a:\nb: {x: null, y: null}\nc: [~]\nd: !!str\nnull: keyless\n");
  const Document reread = parse_ok(text);
  const Node& back = reread.root();
  EXPECT_TRUE(back.get("a")->is_null());
  EXPECT_TRUE(back.get("b")->get("x")->is_null());
  EXPECT_TRUE(back.get("b")->get("y")->is_null());
  EXPECT_EQ(back.get("d")->scalar_type(), ScalarType::String);
  EXPECT_TRUE(back.entries()[4].key.is_null());
}

TEST(YamlRoundTrip, TaggedEmptyValuesKeepTheirType) {
  // Only a tag that types the text makes an empty value anything but null.
  const ScalarType types[] = {ScalarType::Null, ScalarType::String, ScalarType::String, ScalarType::Null,
                              ScalarType::Int};
  const Document doc = parse_ok("flow: [!custom , !!str , !, !!null , !!int ]\nkeys: {!local : x}\n");
  const Document back = reparse(doc);
  // The same checks run on the first reading and on the dumped one, so a fault in the parser can
  // be told from one in the writer.
  for (const Document* read : {&doc, &back}) {
    const Node& flow = *read->root().get("flow");
    for (std::size_t i = 0; i < std::size(types); ++i) {
      EXPECT_EQ(flow.items()[i].scalar_type(), types[i]) << i << " in\n" << dump(*read);
      EXPECT_EQ(flow.items()[i].tag(), doc.root().get("flow")->items()[i].tag()) << i;
    }
    EXPECT_TRUE(read->root().get("keys")->entries()[0].key.is_null()) << dump(*read);
  }
}

// An alias used as a key needs a space before the colon, since a colon may be part of the alias
// name. Collection keys take the explicit `?` form, and a block mapping moves to its own line
// below the `?`.
TEST(YamlRoundTrip, KeysOfEveryKind) {
  const std::string_view text =
      "base: &a x\n"
      "*a : aliased key\n"
      "? [a, b]\n"
      ": flow sequence key\n"
      "? k: v\n"
      ": block mapping key\n"
      "flow: {*a : 1, ? [c]: 2}\n";
  const Document doc = parse_ok(text);
  EXPECT_EQ(dump(doc),
            "base: &a x\n"
            "*a : aliased key\n"
            "? [a, b]\n"
            ": flow sequence key\n"
            "?\n"
            "  k: v\n"
            ": block mapping key\n"
            "flow: {*a : 1, ? [c]: 2}\n");
  expect_same_tree(doc.root(), reparse(doc).root(), true);
}

// Standard tags shrink to `!!`. The `%TAG` line is not written back, so a tag that used its handle
// is spelled out in full. So is `!local!bang`, because `!local!` at its start would be read as a
// handle.
TEST(YamlRoundTrip, TagsAreWrittenShortWhereTheyCanBe) {
  const Document doc = parse_ok(
      "%TAG !e! tag:example.com,2000:app/\n"
      "---\n"
      "short: !<tag:yaml.org,2002:str> 1\n"
      "directive: !e!foo x\n"
      "local: !local%21bang y\n"
      "plain local: !local z\n"
      "nonspecific: ! 7\n"
      "collection: !!set {a: null}\n");
  const std::string text = dump(doc);
  EXPECT_EQ(text,
            "short: !!str 1\n"
            "directive: !<tag:example.com,2000:app/foo> x\n"
            "local: !<!local!bang> y\n"
            "plain local: !local z\n"
            "nonspecific: ! 7\n"
            "collection: !!set {a: null}\n");
  expect_same_tree(doc.root(), parse_ok(text).root(), true);
}

// Every value in every style and place must read back as the same string.
TEST(YamlRoundTrip, StringsSurviveEveryStyleAndPlace) {
  // YAML limits a key written without `?` to 1024 characters, so this value, when used as a key,
  // tests the explicit form.
  const std::string long_text(1500, 'k');
  // Texts that could be mistaken for another type, for YAML syntax or for a line break, along with
  // blanks, newlines and control characters in awkward places.
  const std::string values[] = {
      "", " ", "a", "0123", "yes", "on", "Off", "n", "null", "~", "1e3", ".inf", "0x1F", "2001-12-14", "12:30",
      "- a", "-", "a: b", "a:", "a #b", "#x", "[x]", "{x}", "x,y", "?x", ":x", "x?y", "it's", "say \"hi\"",
      "back\\slash", "tab\there", "\tlead", "line\nbreak", "two\n\nbreaks", "trailing\n", "trailing\n\n", "\n",
      "\n\nlead", "  indented\nnext", "trailing space \nx", "   ", "a\n  \nb", "🇭🇰 香港 01", "bell\a", "cr\r\n",
      "ls\u2028ps\u2029", "nel\u0085", "bom\uFEFF", "---", "--- x", "...", "!tag", "&a", "*a", "%x", "@x", "`x",
      "|", ">", "<<", "=", "a\n b\nc", "more\n  indented\nlines\n", long_text,
  };
  const Style styles[] = {Style::Plain, Style::SingleQuoted, Style::DoubleQuoted, Style::Literal, Style::Folded};
  for (const std::string& value : values) {
    for (const Style style : styles) {
      // A plain node is typed by its text, so strings go through Node::string.
      const auto make = [&] { return style == Style::Plain ? Node::string(value) : Node::scalar(value, style); };
      // Each value is placed as a block value, a flow item, an item of a nested block sequence,
      // and both a key and a value in block and in flow mappings.
      Document doc{Node::mapping()};
      Node& root = doc.root();
      root.set("value", make());
      root.set("flow", Node::sequence(CollectionStyle::Flow)).push_back(make());
      root.set("block", Node::sequence()).push_back(Node::sequence()).push_back(make());
      root.set("keys", Node::mapping()).set(value, make());
      root.set("flow keys", Node::mapping(CollectionStyle::Flow)).set(value, make());

      const std::string text = dump(doc);
      SCOPED_TRACE("value \"" + value.substr(0, 40) + "\" style " + std::to_string(static_cast<int>(style)) +
                   "\n" + text.substr(0, 400));
      // Uses parse() directly, so that a refused text ends the test before `back` is dereferenced.
      const Result<Document> back = parse(text);
      ASSERT_TRUE(back.ok()) << back.error().text;
      // Styles are left out, because a value that its style cannot carry is written in another
      // one.
      expect_same_tree(doc.root(), back->root(), false);
      // Guards against a string such as "0123" or "null" coming back as a number or null.
      EXPECT_EQ(back->root().get("value")->scalar_type(), ScalarType::String);
      EXPECT_EQ(dump(*back), text);
    }
  }
}

TEST(YamlRoundTrip, StylesAreKeptWhereTheyCanCarryTheValue) {
  struct Case {
    std::string value;
    Style style;
    std::string written;
  };
  // The newlines at the end choose the block header: none gives `|-`, one gives `|`, more give
  // `|+`. A first line that starts with blanks needs `|2`, or those blanks would be read as
  // indentation. In folded text a newline is written as a blank line, except next to a more
  // indented line, which is not folded.
  const Case cases[] = {
      {"plain text", Style::SingleQuoted, "v: 'plain text'\n"},
      {"line\n", Style::Literal, "v: |\n  line\n"},
      {"line", Style::Literal, "v: |-\n  line\n"},
      {"line\n\n", Style::Literal, "v: |+\n  line\n\n"},
      {"  lead\nx\n", Style::Literal, "v: |2\n    lead\n  x\n"},
      {"one\ntwo\n", Style::Folded, "v: >\n  one\n\n  two\n"},
      {"one two\n", Style::Folded, "v: >\n  one two\n"},
      {"one\n  more\ntwo", Style::Folded, "v: >-\n  one\n    more\n  two\n"},
      // What a style cannot carry falls back to a quoted form.
      {"tab\there", Style::Plain, "v: 'tab\there'\n"},
      {"two\nlines", Style::SingleQuoted, "v: \"two\\nlines\"\n"},
      {"bell\a\n", Style::Literal, "v: \"bell\\a\\n\"\n"},
      {"a\n  \nb", Style::Literal, "v: \"a\\n  \\nb\"\n"},
      {"ls\u2028nel\u0085", Style::DoubleQuoted, "v: \"ls\\Lnel\\N\"\n"},
  };
  for (const Case& c : cases) {
    Document doc{Node::mapping()};
    doc.root().set("v", Node::scalar(c.value, c.style));
    EXPECT_EQ(dump(doc), c.written) << c.value;
  }
}

// Node::string() quotes whatever some YAML version could read as a number, boolean, null, date or
// merge key: "yes" and "12:30:45" are strings in YAML 1.2 but not in 1.1. The second list holds
// near misses such as "0x" and "yes please", which stay plain.
TEST(YamlString, QuotesTextThatAnyReaderCouldTypeOtherwise) {
  for (const std::string_view text :
       {"", "true", "False", "yes", "No", "on", "OFF", "y", "N", "null", "Null", "~", "0123", "0128", "123", "-5",
        "+5", "0x1F", "0o17", "0b101", "1_000", "1e3", "1.5", ".5", "1.", "-.inf", ".NaN", "12:30:45", "1:20.5",
        "2001-12-14", "2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43.10 -5", "<<", "="}) {
    const Node node = Node::string(text);
    EXPECT_EQ(node.scalar_style(), Style::DoubleQuoted) << text;
    EXPECT_EQ(node.scalar_type(), ScalarType::String) << text;
  }
  for (const std::string_view text : {"info", "redir-host", "127.0.0.1:4788", "1.1.1.1", "hk.example.com",
                                      "7f3c2a1e-5b6d-4c8e-9f0a-1b2c3d4e5f60", "🇭🇰 香港 01", "yes please", "0x",
                                      "1.2.3a", "v1.0", "DOMAIN-SUFFIX,google.com,PROXY"}) {
    EXPECT_EQ(Node::string(text).scalar_style(), Style::Plain) << text;
  }
  // A byte that is not valid UTF-8 is replaced by U+FFFD when the node is made, so the node does
  // not keep the original bytes.
  EXPECT_EQ(Node::string("bad \xFF byte").scalar(), "bad \xEF\xBF\xBD byte");
}

TEST(YamlEdit, SetKeepsPositionsAndAppendsNewKeysInOrder) {
  Document doc = parse_ok("mixed-port: 7890\nsecret: old\nport: 1\nproxies:\n  - {name: a, type: ss}\ndns: ~\n");
  Node& root = doc.root();
  root.set("external-controller", Node::string("127.0.0.1:4788"));
  root.set("secret", Node::string("0123456789"));
  root.set("log-level", Node::string("info"));
  root.set("port", Node::integer(4780));
  root.set("socks-port", Node::integer(4781));
  ASSERT_TRUE(root.get("dns")->is_null());
  // set() replaces the null in its old place and returns the node now in the tree, so the keys
  // added through `dns` appear in the dump.
  Node& dns = root.set("dns", Node::mapping());
  dns.set("enable", Node::boolean(true));
  dns.set("enhanced-mode", Node::string("redir-host"));
  dns.set("ipv6", Node::boolean(false));
  Node& servers = dns.set("nameserver", Node::sequence());
  for (const char* server : {"1.1.1.1", "8.8.8.8"}) servers.push_back(Node::string(server));

  // Replaced keys stay where they were and new ones follow at the end in the order they were set.
  // The secret gets quotes because its digits would otherwise read back as a number.
  EXPECT_EQ(dump(doc),
            "mixed-port: 7890\n"
            "secret: \"0123456789\"\n"
            "port: 4780\n"
            "proxies:\n"
            "  - {name: a, type: ss}\n"
            "dns:\n"
            "  enable: true\n"
            "  enhanced-mode: redir-host\n"
            "  ipv6: false\n"
            "  nameserver:\n"
            "    - 1.1.1.1\n"
            "    - 8.8.8.8\n"
            "external-controller: 127.0.0.1:4788\n"
            "log-level: info\n"
            "socks-port: 4781\n");
  const Document back = reparse(doc);
  EXPECT_EQ(back.root().get("port")->as_int(), 4780);
  EXPECT_EQ(back.root().get("secret")->scalar_type(), ScalarType::String);
  EXPECT_EQ(back.root().get("dns")->get("enable")->as_bool(), true);
}

// remove() tells whether the key was there. get() on a sequence or scalar gives nullptr instead of
// failing, and a scalar has size 0.
TEST(YamlEdit, RemoveAndLookupsOnOtherKinds) {
  Document doc = parse_ok("a: 1\nb: 2\nc: 3\n");
  Node& root = doc.root();
  EXPECT_TRUE(root.remove("b"));
  EXPECT_FALSE(root.remove("b"));
  EXPECT_EQ(dump(doc), "a: 1\nc: 3\n");
  const Node list = Node::sequence();
  EXPECT_EQ(list.get("a"), nullptr);
  EXPECT_EQ(Node::string("a").get("a"), nullptr);
  EXPECT_EQ(Node::string("a").size(), 0u);
}

TEST(YamlEdit, ReplacingAnAnchoredValueKeepsLaterAliasesValid) {
  struct Case {
    std::string_view text;
    bool remove;  // remove "port" instead of setting it
    std::string_view written;
  };
  // When an anchored value goes away, the first alias that relied on it becomes a copy carrying
  // the anchor, and later aliases stay as they are: `mixed-port: *p` turns into `&p 7890` while
  // `redir-port` keeps `*p`.
  const Case cases[] = {
      {"port: &p 7890\nmixed-port: *p\nredir-port: *p\n", false,
       "port: 4780\nmixed-port: &p 7890\nredir-port: *p\n"},
      {"port: &p 7890\nmixed-port: *p\n", true, "mixed-port: &p 7890\n"},
      // Anchors nested in the replaced value, used in later nested aliases.
      {"port: &all [&one 1, 2]\ngroups:\n  - [*one]\n  - *all\n", false,
       "port: 4780\ngroups:\n  - [&one 1]\n  - &all [&one 1, 2]\n"},
      // A later redefinition takes over; nothing to copy.
      {"port: &p 1\nother: &p 2\nuse: *p\n", false, "port: 4780\nother: &p 2\nuse: *p\n"},
  };
  for (const Case& c : cases) {
    Document doc = parse_ok(c.text);
    if (c.remove) {
      doc.root().remove("port");
    } else {
      doc.root().set("port", Node::integer(4780));
    }
    EXPECT_EQ(dump(doc), c.written) << c.text;
    // An alias left without its anchor would be refused here as undefined.
    EXPECT_TRUE(parse(dump(doc)).ok()) << c.text;
  }
}

// An anchor name may be defined again, and an alias takes the last definition before it: `b` gives
// 1, `d` gives 2. A node that is not an alias gives nullptr, as does an alias node from another
// document, even one with the same name.
TEST(YamlDocument, ResolveFindsTheLatestDefinitionBeforeTheAlias) {
  const Document doc = parse_ok("a: &x 1\nb: *x\nc: &x 2\nd: *x\ne: x\n");
  const Node& root = doc.root();
  EXPECT_EQ(doc.resolve(*root.get("b"))->scalar(), "1");
  EXPECT_EQ(doc.resolve(*root.get("d"))->scalar(), "2");
  EXPECT_EQ(doc.resolve(*root.get("e")), nullptr);
  const Document other = parse_ok("a: &x 1\nb: *x\n");
  EXPECT_EQ(doc.resolve(*other.root().get("b")), nullptr);
}

}  // namespace
}  // namespace quorvel::yaml
