/*
 * Lets functions return either a value or an error without exceptions; callers test ok() first,
 * because reading the side that is not held throws std::bad_variant_access.
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace standin {

struct Error {
  std::string message;
};

// A value or the reason it could not be produced.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  // Deliberately implicit, so a function can return a plain value or Error{...} directly.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

struct Done {};
using Status = Result<Done>;

inline Status success() {
  return Done{};
}

}  // namespace standin
