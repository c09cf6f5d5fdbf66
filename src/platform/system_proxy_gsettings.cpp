/*
 * Reads and writes the GNOME proxy settings by running gsettings once for each key. Values travel
 * as GVariant text: the gvariant functions quote what is written and parse what is printed, and a
 * value they cannot parse in full becomes an error. GNOME keeps a separate host and port for each
 * kind of proxy, so a read picks one kind to report, while apply gives the same host and port to
 * all three. The mode key decides whether any of it is in force.
 */
#include "platform/system_proxy_gsettings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "util/subprocess.h"

namespace quorvel {
namespace {

constexpr std::string_view kSchema = "org.gnome.system.proxy";
// Also the order in which a read picks the proxy it reports.
constexpr std::array<std::string_view, 3> kKinds{"socks", "https", "http"};

// Each kind has a child schema: "socks" gives "org.gnome.system.proxy.socks".
std::string kind_schema(std::string_view kind) { return std::string(kSchema) + "." + std::string(kind); }

std::string_view trim_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// GVariant text format, as gsettings prints and parses values.
namespace gvariant {

// Prefers single quotes and changes to double quotes when the text contains a single one, so it's
// becomes "it's". With double quotes chosen, a double quote in the text gets a backslash;
// backslashes are escaped in either case. Control characters are written as escapes, which keeps
// the value on one line.
std::string quote(std::string_view text) {
  const char quote = text.find('\'') == std::string_view::npos ? '\'' : '"';
  std::string quoted(1, quote);
  for (const char c : text) {
    switch (c) {
      case '\a': quoted += "\\a"; break;
      case '\b': quoted += "\\b"; break;
      case '\f': quoted += "\\f"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\v': quoted += "\\v"; break;
      default:
        if (c == quote || c == '\\') {
          quoted += '\\';
          quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + quote;
}

// An empty list gives "[]"; the entries a and b give "['a', 'b']".
std::string string_array(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : ", ") + quote(items[i]);
  return text + "]";
}

// Appends the UTF-8 bytes of one code point, six bits in each byte after the first. For 0xe9 the
// first byte is 0xc0 | 3 = 0xc3 and the second 0x80 | 0x29 = 0xa9.
void append_utf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// Parses one quoted string at the start of `text` and consumes it.
std::optional<std::string> take_string(std::string_view& text) {
  if (text.empty() || (text.front() != '\'' && text.front() != '"')) return std::nullopt;
  const char quote = text.front();
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == quote) {
      text.remove_prefix(i + 1);
      return value;
    }
    if (c != '\\') {
      value += c;
      continue;
    }
    // A backslash at the very end has nothing to escape, and the closing quote is missing too.
    if (++i == text.size()) return std::nullopt;
    const char escaped = text[i];
    constexpr std::string_view named = "abfnrtv";
    constexpr std::string_view meaning = "\a\b\f\n\r\t\v";
    // The two strings run in parallel: "n" is at index 3 of the first, and the newline is at index
    // 3 of the second.
    if (const auto at = named.find(escaped); at != std::string_view::npos) {
      value += meaning[at];
    } else if (escaped == 'u' || escaped == 'U') {
      const std::size_t digits = escaped == 'u' ? 4 : 8;
      unsigned long code = 0;
      const char* start = text.data() + i + 1;
      if (i + digits >= text.size() || std::from_chars(start, start + digits, code, 16).ptr != start + digits) {
        return std::nullopt;
      }
      append_utf8(value, code);
      // i stands on the u; this moves it to the last digit, and the loop then steps past it.
      i += digits;
    } else {
      value += escaped;
    }
  }
  return std::nullopt;
}

void skip_spaces(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// take_string consumes what it parses, so anything left after the closing quote makes the whole
// value invalid.
std::optional<std::string> parse_string(std::string_view text) {
  auto value = take_string(text);
  if (!value || !text.empty()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> parse_string_array(std::string_view text) {
  // An empty array carries its type, "@as []".
  if (text.starts_with("@as ")) text.remove_prefix(4);
  if (!text.starts_with('[')) return std::nullopt;
  text.remove_prefix(1);
  skip_spaces(text);
  std::vector<std::string> items;
  // Comparing all that is left with "]" checks two things at once: the array ends here and nothing
  // follows it.
  if (text == "]") return items;
  for (;;) {
    auto item = take_string(text);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
    skip_spaces(text);
    if (text == "]") return items;
    if (!text.starts_with(',')) return std::nullopt;
    text.remove_prefix(1);
    // After a comma another string is required, so a trailing comma as in "['a',]" fails in
    // take_string.
    skip_spaces(text);
  }
}

}  // namespace gvariant

struct KindSetting {
  std::string host;
  std::uint16_t port = 0;
};

class Gsettings : public SystemProxy {
 public:
  explicit Gsettings(std::string program) : program_(std::move(program)) {}

  std::string_view name() const override { return "gsettings"; }

  // Everything is read before a choice is made, and the first key that fails ends the read, so a
  // partial setting is never returned.
  Result<SystemProxySetting> read() override {
    auto mode = get_string(std::string(kSchema), "mode");
    if (!mode) return mode.error();
    // Filled in the order of kKinds, so the first element is the SOCKS proxy.
    std::vector<KindSetting> kinds;
    for (const auto kind : kKinds) {
      auto host = get_string(kind_schema(kind), "host");
      if (!host) return host.error();
      auto port = get_port(kind_schema(kind));
      if (!port) return port.error();
      kinds.push_back({std::move(*host), *port});
    }
    auto ignored = get(std::string(kSchema), "ignore-hosts");
    if (!ignored) return ignored.error();
    const auto entries = gvariant::parse_string_array(*ignored);
    if (!entries) return unexpected("ignore-hosts", *ignored);

    // GNOME uses a kind only when it has a host.
    const bool manual = *mode == "manual";
    const auto used = std::find_if(kinds.begin(), kinds.end(),
                                   [manual](const KindSetting& kind) { return manual && !kind.host.empty(); });
    // When no kind is in use, the SOCKS host and port are still reported, with enabled false. In
    // manual mode with an empty SOCKS host and a set https host, the https proxy is reported.
    KindSetting& reported = used == kinds.end() ? kinds.front() : *used;
    return SystemProxySetting{used != kinds.end(), std::move(reported.host), reported.port, join_bypass(*entries)};
  }

  Status apply(const SystemProxySetting& setting) override {
    // Off is the mode alone: each kind keeps its own host and port, which one
    // setting cannot carry back (the SOCKS port may differ from the web one).
    if (!setting.enabled) return set(std::string(kSchema), "mode", gvariant::quote("none"));
    // The mode switches on after the values are in place, so a half-written
    // proxy is never in force.
    for (const auto kind : kKinds) {
      // A failure returns before the mode is written, so the mode stays as it was, though kinds
      // already written keep their new values.
      if (Status done = set_kind(kind, setting.host, setting.port); !done) return done;
    }
    const std::string ignored = gvariant::string_array(split_bypass(setting.bypass));
    if (Status done = set(std::string(kSchema), "ignore-hosts", ignored); !done) return done;
    return set(std::string(kSchema), "mode", gvariant::quote("manual"));
  }

  // Changes only the SOCKS host and port and leaves the mode as it is. The result is dropped
  // because the interface asks for silent failure.
  void point_socks_at(const std::string& host, std::uint16_t port) override { (void)set_kind("socks", host, port); }

 private:
  Result<std::string> run(const std::vector<std::string>& args) {
    auto output = subprocess::run(program_, args);
    if (!output) return make_error("run gsettings: " + output.error().text);
    if (!output->succeeded()) {
      // The action, schema and key; a value may be long.
      std::string command = "gsettings";
      for (std::size_t i = 0; i < args.size() && i < 3; ++i) command += " " + args[i];
      // Only the first line of the error output is quoted; without a newline, the whole of it is
      // taken.
      const auto said = trim_line_end(std::string_view(output->err).substr(0, output->err.find('\n')));
      return make_error(command + ": " + (said.empty() ? "failed" : std::string(said)));
    }
    // The printed value ends with a newline, which the parsers would refuse as trailing text.
    return std::string(trim_line_end(output->out));
  }

  Result<std::string> get(const std::string& schema, const std::string& key) { return run({"get", schema, key}); }

  Status set(const std::string& schema, const std::string& key, const std::string& value) {
    if (auto done = run({"set", schema, key, value}); !done) return done.error();
    return {};
  }

  Status set_kind(std::string_view kind, const std::string& host, std::uint16_t port) {
    // The port is written only after the host succeeded.
    if (Status done = set(kind_schema(kind), "host", gvariant::quote(host)); !done) return done;
    return set(kind_schema(kind), "port", std::to_string(port));
  }

  Result<std::string> get_string(const std::string& schema, const std::string& key) {
    auto text = get(schema, key);
    if (!text) return text.error();
    auto value = gvariant::parse_string(*text);
    if (!value) return unexpected(key, *text);
    return std::move(*value);
  }

  Result<std::uint16_t> get_port(const std::string& schema) {
    auto text = get(schema, "port");
    if (!text) return text.error();
    std::uint16_t port = 0;
    const auto [end, failed] = std::from_chars(text->data(), text->data() + text->size(), port);
    // Refuses empty text, trailing characters and numbers outside the type's range: 65535 passes,
    // while 65536 makes from_chars report an error.
    if (failed != std::errc() || end != text->data() + text->size()) return unexpected("port", *text);
    return port;
  }

  static Error unexpected(std::string_view key, const std::string& text) {
    return make_error("gsettings " + std::string(key) + ": unexpected value " + text);
  }

  std::string program_;
};

}  // namespace

std::unique_ptr<SystemProxy> make_gsettings_system_proxy(std::string program) {
  return std::make_unique<Gsettings>(std::move(program));
}

bool gsettings_has_proxy_schema(const std::string& program) {
  auto output = subprocess::run(program, {"list-schemas"});
  if (!output || !output->succeeded()) return false;
  std::string_view rest = output->out;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // The whole line must match, so the child schema "org.gnome.system.proxy.http" alone does not
    // count.
    if (trim_line_end(rest.substr(0, end)) == kSchema) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace quorvel
