#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quorvel {

class Runtime;

// A command's result as JSON text, so answers of the core's controller can
// pass through without being parsed and serialised again.
struct JsonText {
  std::string text;
};

using CommandReply = Result<JsonText>;

// One named argument of a command and the JSON type it must have.
template <class T>
struct Arg {
  const char* key;
};

namespace arg {
inline Arg<std::string> string(const char* key) { return {key}; }
inline Arg<bool> boolean(const char* key) { return {key}; }
inline Arg<std::uint16_t> u16(const char* key) { return {key}; }
inline Arg<std::uint32_t> u32(const char* key) { return {key}; }
inline Arg<std::optional<std::string>> optional_string(const char* key) { return {key}; }
inline Arg<std::optional<bool>> optional_boolean(const char* key) { return {key}; }
}  // namespace arg

// What a declared argument must be on the wire, for tools that describe or
// exercise the table.
enum class ArgType { string, boolean, u16, u32 };

struct ArgSpec {
  std::string key;
  ArgType type;
  bool optional;  // may be absent or null

  bool operator==(const ArgSpec&) const = default;
};

namespace detail {

template <class T>
Result<T> decode(const nlohmann::json& args, const char* key);

template <class T>
constexpr ArgType arg_type() {
  if constexpr (std::is_same_v<T, bool>) {
    return ArgType::boolean;
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return ArgType::u16;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return ArgType::u32;
  } else {
    // An enumeration travels as its name.
    static_assert(std::is_same_v<T, std::string> || std::is_enum_v<T>, "no wire type for this argument");
    return ArgType::string;
  }
}

template <class T>
ArgSpec spec_of(Arg<T> arg) {
  return {arg.key, arg_type<T>(), false};
}
template <class T>
ArgSpec spec_of(Arg<std::optional<T>> arg) {
  return {arg.key, arg_type<T>(), true};
}

inline CommandReply to_reply(Result<JsonText> result) { return result; }
inline CommandReply to_reply(const Status& status) {
  if (!status) return status.error();
  return JsonText{"null"};
}
template <class T>
CommandReply to_reply(const Result<T>& result) {
  if (!result) return result.error();
  if constexpr (requires { result->dump(); }) {
    return JsonText{result->dump(-1, ' ', false, T::error_handler_t::replace)};
  } else {
    return JsonText{nlohmann::json(*result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
}

}  // namespace detail

// The commands the page may invoke, by exact name. Arguments are decoded
// and checked before a body runs; a body never sees a missing or mistyped key.
class CommandTable {
 public:
  using Handler = std::function<CommandReply(const nlohmann::json& args)>;

  // Registers a command that runs as a task on the runtime.
  template <class Body, class... T>
  void add(std::string name, Body body, Arg<T>... args) {
    Handler handler = make_handler(name, std::move(body), args...);
    insert(std::move(name), false, std::move(handler), {detail::spec_of(args)...});
  }

  // Registers a command answered inside the dispatcher, on the caller's thread.
  template <class Body, class... T>
  void add_synchronous(std::string name, Body body, Arg<T>... args) {
    Handler handler = make_handler(name, std::move(body), args...);
    insert(std::move(name), true, std::move(handler), {detail::spec_of(args)...});
  }

  bool contains(std::string_view name) const;
  // Every command name, sorted.
  std::vector<std::string> names() const;
  // The arguments `name` declares, in order; empty for an unknown name.
  std::vector<ArgSpec> arguments(std::string_view name) const;

  // Decodes `args_json` and runs the command, answering through `done` exactly
  // once: synchronously for unknown names, bad arguments and synchronous
  // commands, from a runtime task otherwise.
  void invoke(std::string_view name, std::string_view args_json, Runtime& runtime,
              std::function<void(CommandReply)> done) const;

 private:
  struct Entry {
    bool synchronous;
    Handler handler;
    std::vector<ArgSpec> arguments;
  };

  template <class Body, class... T>
  static Handler make_handler(const std::string& name, Body body, Arg<T>... args) {
    return [name, body = std::move(body), args...](const nlohmann::json& object) -> CommandReply {
      std::optional<Error> failure;
      auto decoded = std::make_tuple(decode_or_note<T>(object, name, args.key, failure)...);
      if (failure) return *failure;
      return detail::to_reply(std::apply(body, std::move(decoded)));
    };
  }

  template <class T>
  static T decode_or_note(const nlohmann::json& object, const std::string& command, const char* key,
                          std::optional<Error>& failure) {
    if (failure) return T{};
    Result<T> value = detail::decode<T>(object, key);
    if (value) return std::move(value).value();
    failure = make_error("invalid args `" + std::string(key) + "` for command `" + command +
                         "`: " + value.error().text);
    return T{};
  }

  void insert(std::string name, bool synchronous, Handler handler, std::vector<ArgSpec> arguments);

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace quorvel
