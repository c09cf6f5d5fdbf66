/*
 * Looks up commands by name, turns their JSON arguments into typed values and delivers each reply
 * through a callback. invoke settles unknown names and malformed argument text itself, then runs
 * the stored handler either on the caller's thread or as a runtime task. That handler calls the
 * decode specialisations, whose errors become the command's reply before its body starts.
 * Exceptions from a handler are turned into error replies on both routes.
 */
#include "context/command_table.h"

#include <exception>
#include <limits>

#include "util/log.h"
#include "util/runtime.h"

namespace quorvel {
namespace detail {
namespace {

// Words the found value for an error message. Scalars show their content, as in "integer `5`",
// while arrays and objects give only their kind, which keeps large arguments out of the message.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "unsupported value";
  }
}

// The pointer refers into args and is valid only while args lives unchanged. A key holding null
// yields a non-null pointer, so callers can tell null from absent.
const nlohmann::json* lookup(const nlohmann::json& args, const char* key) {
  const auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

Error missing(const char* key) { return make_error(std::string("missing required key ") + key); }

Error wrong_type(const nlohmann::json& value, std::string_view expected) {
  return make_error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

// Separates a wrong type from a value out of range. For u16, 1.5 is an invalid type, while 70000
// and -1 are invalid values. The range is checked on the 64-bit number before the cast, which
// would otherwise wrap 70000 to 4464.
template <class Unsigned>
Result<Unsigned> decode_unsigned(const nlohmann::json& args, const char* key, std::string_view expected) {
  const nlohmann::json* value = lookup(args, key);
  if (value == nullptr) return missing(key);
  if (!value->is_number_integer()) return wrong_type(*value, expected);
  // The parser stores non-negative integers as unsigned, so a parsed negative number skips this
  // branch and falls through to the range error.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number <= std::numeric_limits<Unsigned>::max()) return static_cast<Unsigned>(number);
  }
  return make_error("invalid value: integer `" + value->dump() + "`, expected " + std::string(expected));
}

}  // namespace

template <>
Result<std::string> decode<std::string>(const nlohmann::json& args, const char* key) {
  const nlohmann::json* value = lookup(args, key);
  if (value == nullptr) return missing(key);
  if (!value->is_string()) return wrong_type(*value, "a string");
  return value->get<std::string>();
}

template <>
Result<bool> decode<bool>(const nlohmann::json& args, const char* key) {
  const nlohmann::json* value = lookup(args, key);
  if (value == nullptr) return missing(key);
  if (!value->is_boolean()) return wrong_type(*value, "a boolean");
  return value->get<bool>();
}

template <>
Result<std::uint16_t> decode<std::uint16_t>(const nlohmann::json& args, const char* key) {
  return decode_unsigned<std::uint16_t>(args, key, "u16");
}

template <>
Result<std::uint32_t> decode<std::uint32_t>(const nlohmann::json& args, const char* key) {
  return decode_unsigned<std::uint32_t>(args, key, "u32");
}

template <>
Result<std::optional<std::string>> decode<std::optional<std::string>>(const nlohmann::json& args,
                                                                      const char* key) {
  const nlohmann::json* value = lookup(args, key);
  // Absent and null both give an empty optional, but a present value of another type is still an
  // error, not treated as absent.
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return wrong_type(*value, "a string");
  return std::optional<std::string>{value->get<std::string>()};
}

template <>
Result<std::optional<bool>> decode<std::optional<bool>>(const nlohmann::json& args, const char* key) {
  const nlohmann::json* value = lookup(args, key);
  if (value == nullptr || value->is_null()) return std::optional<bool>{};
  if (!value->is_boolean()) return wrong_type(*value, "a boolean");
  return std::optional<bool>{value->get<bool>()};
}

}  // namespace detail

namespace {

// A fault in a body must cost that command its answer, never the process.
CommandReply run_guarded(const CommandTable::Handler& handler, const nlohmann::json& args, std::string_view name) {
  // Only the handler call is guarded: the done callback runs outside this try, so an exception
  // from it is not caught here.
  try {
    return handler(args);
  } catch (const std::exception& failure) {
    log::get("app::commands")->error("command {} failed: {}", name, failure.what());
    return make_error(std::string("internal error: ") + failure.what());
  } catch (...) {
    log::get("app::commands")->error("command {} failed with an unknown exception", name);
    return make_error("internal error: unknown exception");
  }
}

}  // namespace

bool CommandTable::contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

void CommandTable::insert(std::string name, bool synchronous, Handler handler, std::vector<ArgSpec> arguments) {
  // Registering a name again replaces the earlier entry, including its synchronous flag and
  // argument list.
  entries_.insert_or_assign(std::move(name), Entry{synchronous, std::move(handler), std::move(arguments)});
}

void CommandTable::invoke(std::string_view name, std::string_view args_json, Runtime& runtime,
                          std::function<void(CommandReply)> done) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) {
    done(make_error("command " + std::string(name) + " not found"));
    return;
  }
  nlohmann::json args = nlohmann::json::object();
  // Blank text keeps the empty object, so a command without arguments can be invoked with an empty
  // string.
  if (args_json.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    // The false argument turns off parse exceptions; bad text gives a discarded value, which is
    // tested next.
    args = nlohmann::json::parse(args_json, nullptr, false);
  }
  if (args.is_discarded()) {
    done(make_error("invalid args for command `" + std::string(name) + "`: the arguments are not valid JSON"));
    return;
  }
  // A literal null counts as no arguments. Other non-objects, such as [1], are refused because
  // arguments are looked up by key.
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) {
    done(make_error("invalid args for command `" + std::string(name) + "`: expected an object of named arguments"));
    return;
  }
  const Entry& entry = found->second;
  if (entry.synchronous) {
    done(run_guarded(entry.handler, args, found->first));
    return;
  }
  // The task borrows the handler and the name from the map entry instead of copying them, so the
  // table must outlive the task and the entry must not be replaced meanwhile. Adding other names
  // is harmless to these references, since map nodes don't move. The name is taken from the entry
  // because the caller's view may be gone by then; args and done are moved in for the same reason.
  runtime.spawn([&handler = entry.handler, name = std::string_view(found->first), args = std::move(args),
                 done = std::move(done)] { done(run_guarded(handler, args, name)); });
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

std::vector<ArgSpec> CommandTable::arguments(std::string_view name) const {
  // Unknown names and commands without arguments both give an empty list; contains tells them
  // apart.
  const auto found = entries_.find(name);
  return found == entries_.end() ? std::vector<ArgSpec>{} : found->second.arguments;
}

}  // namespace quorvel
