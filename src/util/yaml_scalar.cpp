/*
 * Classifies unquoted scalar text by matching it against hand-written forms of the YAML 1.2 core
 * and YAML 1.1 grammars; no value is ever converted, so magnitude cannot overflow. Small character
 * and prefix helpers feed one matcher per numeric form, and the two public functions combine them.
 * The first picks a single core type by testing in a fixed order, while the second asks whether
 * either grammar would see a non-string. Nothing is allocated or stored: each step narrows a view
 * of the caller's text.
 */
#include "util/yaml_scalar.h"

#include <algorithm>
#include <initializer_list>

namespace quorvel::yaml {
namespace {

// Plain range checks keep these independent of the locale and well defined for negative `char`
// values, which the <cctype> functions are not.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit_or_underscore(char c) { return is_digit(c) || c == '_'; }

template <class Pred>
bool all_of(std::string_view s, Pred pred) {
  // Empty text fails, unlike with std::all_of, so a bare "0x" or an exponent without digits is not
  // taken for a number.
  return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}

// Count of leading characters that satisfy `pred`.
template <class Pred>
std::size_t span_of(std::string_view s, Pred pred) {
  return static_cast<std::size_t>(std::find_if_not(s.begin(), s.end(), pred) - s.begin());
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// Only `s` is folded, and only its ASCII letters, so `words` must be given in lower case.
bool one_of_ignoring_case(std::string_view s, std::initializer_list<std::string_view> words) {
  const auto same = [s](std::string_view word) {
    return std::equal(s.begin(), s.end(), word.begin(), word.end(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
    });
  };
  return std::any_of(words.begin(), words.end(), same);
}

// Drops one sign at most: "+-1" becomes "-1", which the digit checks then refuse.
std::string_view without_sign(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  return s;
}

// A sign may precede infinity but not NaN, so "-.inf" matches and "-.nan" does not.
bool is_infinity_or_nan(std::string_view s) {
  return one_of(s, {".nan", ".NaN", ".NAN"}) || one_of(without_sign(s), {".inf", ".Inf", ".INF"});
}

// Prefixes are tested before any sign is dropped, so "-0x1F" reaches the decimal check and fails
// at the 'x'.
bool is_core_int(std::string_view s) {
  if (s.starts_with("0o")) return all_of(s.substr(2), is_octal);
  if (s.starts_with("0x")) return all_of(s.substr(2), is_hex);
  return all_of(without_sign(s), is_digit);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view s) {
  if (is_infinity_or_nan(s)) return true;
  const std::string_view t = without_sign(s);
  const std::size_t e = t.find_first_of("eE");
  // The npos test must come first, since npos + 1 would wrap to 0 and check the whole text as an
  // exponent.
  if (e != std::string_view::npos && !all_of(without_sign(t.substr(e + 1)), is_digit)) return false;
  const std::string_view mantissa = t.substr(0, e);
  const std::size_t whole = span_of(mantissa, is_digit);
  // No dot: "1e3" has mantissa "1" and passes, "e3" has an empty one and fails.
  if (whole == mantissa.size()) return whole > 0;
  if (mantissa[whole] != '.') return false;
  const std::string_view fraction = mantissa.substr(whole + 1);
  // Digits may be missing on one side of the dot only: "1." and ".5" pass, "." does not.
  return whole > 0 ? span_of(fraction, is_digit) == fraction.size() : all_of(fraction, is_digit);
}

// Base 60 as YAML 1.1 writes it: [0-9][0-9_]*(:[0-5]?[0-9])+, the first
// digit also checked by `first`.
template <class Pred>
bool is_sexagesimal(std::string_view s, Pred first) {
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view lead = s.substr(0, colon);
  if (lead.empty() || !first(lead.front()) || span_of(lead, is_digit_or_underscore) != lead.size()) {
    return false;
  }
  while (colon != std::string_view::npos) {
    const std::size_t next = s.find(':', colon + 1);
    // For the last part `next` is npos, and the huge count is clamped to the end of the text.
    // "1:30" gives "30"; "1:" gives an empty part, which is refused.
    const std::string_view part = s.substr(colon + 1, next - colon - 1);
    const bool sixty = (part.size() == 1 && is_digit(part[0])) ||
                       (part.size() == 2 && part[0] >= '0' && part[0] <= '5' && is_digit(part[1]));
    if (!sixty) return false;
    colon = next;
  }
  return true;
}

bool is_yaml11_int(std::string_view s) {
  const std::string_view t = without_sign(s);
  if (t.starts_with("0b")) return all_of(t.substr(2), [](char c) { return c == '0' || c == '1' || c == '_'; });
  if (t.starts_with("0x")) return all_of(t.substr(2), [](char c) { return is_hex(c) || c == '_'; });
  // A leading zero means octal here: "017" matches, "089" does not. The size test admits "0"
  // itself, as all_of refuses empty text.
  if (t.starts_with('0')) {
    return t.size() == 1 || all_of(t.substr(1), [](char c) { return is_octal(c) || c == '_'; });
  }
  const auto non_zero = [](char c) { return c >= '1' && c <= '9'; };
  if (t.empty() || !non_zero(t.front())) return false;
  return span_of(t, is_digit_or_underscore) == t.size() || is_sexagesimal(t, non_zero);
}

bool is_yaml11_float(std::string_view s) {
  if (is_infinity_or_nan(s)) return true;
  const std::string_view t = without_sign(s);
  const std::size_t dot = t.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view whole = t.substr(0, dot);
  const std::string_view rest = t.substr(dot + 1);
  // Base 60 with a fraction, as in "190:20:30.15"; here the lead may start with zero.
  if (is_sexagesimal(whole, is_digit)) return span_of(rest, is_digit_or_underscore) == rest.size();
  // ([0-9][0-9_]*)?\.[0-9_]*([eE][-+][0-9]+)? as 1.1 readers apply it: the
  // published [0-9.]* after the dot would quote addresses like 1.1.1.1,
  // which no reader types.
  if (!whole.empty() && (!is_digit(whole.front()) || span_of(whole, is_digit_or_underscore) != whole.size())) {
    return false;
  }
  // What follows the fraction must be a signed exponent: "1.5e+3" leaves "e+3" and passes, "1.5e3"
  // leaves "e3" and fails.
  const std::string_view exponent = rest.substr(span_of(rest, is_digit_or_underscore));
  return exponent.empty() || (exponent.size() > 2 && (exponent[0] == 'e' || exponent[0] == 'E') &&
                              (exponent[1] == '-' || exponent[1] == '+') && all_of(exponent.substr(2), is_digit));
}

// A date, alone or followed by a time: yyyy-m?m-d?d([Tt \t]...)?
bool looks_like_timestamp(std::string_view s) {
  // The shortest date, "2001-1-1", has 8 characters; the size test also keeps s[4] in range.
  if (s.size() < 8 || !all_of(s.substr(0, 4), is_digit) || s[4] != '-') return false;
  std::string_view rest = s.substr(5);
  for (int field = 0; field < 2; ++field) {
    // Takes at most two digits and checks no calendar range. In "2001-12-145" the day is "14" and
    // the leftover "5" fails the last test.
    const std::size_t digits = span_of(rest.substr(0, 2), is_digit);
    if (digits == 0) return false;
    rest.remove_prefix(digits);
    if (field == 0) {
      if (rest.empty() || rest.front() != '-') return false;
      rest.remove_prefix(1);
    }
  }
  return rest.empty() || rest.front() == 'T' || rest.front() == 't' || rest.front() == ' ' || rest.front() == '\t';
}

}  // namespace

ScalarType core_schema_type(std::string_view plain) {
  if (plain.empty() || one_of(plain, {"~", "null", "Null", "NULL"})) return ScalarType::Null;
  if (one_of(plain, {"true", "True", "TRUE", "false", "False", "FALSE"})) return ScalarType::Bool;
  // Int must be tried before Float, because is_core_float also accepts plain digits such as "12".
  if (is_core_int(plain)) return ScalarType::Int;
  if (is_core_float(plain)) return ScalarType::Float;
  return ScalarType::String;
}

// Either grammar is enough: "12:30" is a string to the core schema but a base 60 integer in YAML
// 1.1. Folding case also catches spellings such as "yEs" that the exact lists omit.
bool may_read_as_non_string(std::string_view plain) {
  return core_schema_type(plain) != ScalarType::String ||
         one_of_ignoring_case(plain, {"y", "n", "yes", "no", "on", "off", "true", "false", "null"}) ||
         one_of(plain, {"<<", "="}) || is_yaml11_int(plain) || is_yaml11_float(plain) ||
         looks_like_timestamp(plain);
}

}  // namespace quorvel::yaml
