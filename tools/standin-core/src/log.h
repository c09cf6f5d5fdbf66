#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace standin {

enum class LogLevel { Debug, Info, Warning, Error, Silent };

std::optional<LogLevel> parse_log_level(std::string_view name);
std::string_view log_level_name(LogLevel level);

// One line per record on standard output, shared by every thread.
namespace logging {

void set_level(LogLevel level);
// Colour is on when STANDIN_LOG_COLOR is "1", off when it is "0", otherwise on for a terminal.
void choose_colour_from_environment();

void write(LogLevel level, std::string_view message);
inline void debug(std::string_view message) {
  write(LogLevel::Debug, message);
}
inline void info(std::string_view message) {
  write(LogLevel::Info, message);
}
inline void warning(std::string_view message) {
  write(LogLevel::Warning, message);
}
inline void error(std::string_view message) {
  write(LogLevel::Error, message);
}

// A record whose message goes out as given, unquoted and unescaped, for lines meant to test a reader.
void write_unescaped(LogLevel level, std::string_view message);

// A plain line without the record framing (the check mode's verdict).
void plain(std::string_view line);

}  // namespace logging
}  // namespace standin
