#include "log.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "timestamp.h"

namespace standin {
namespace {

std::atomic<LogLevel> g_level{LogLevel::Info};
std::atomic<bool> g_colour{false};
std::mutex g_write_mutex;

std::string_view colour_of(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "\x1b[37m";
    case LogLevel::Info:
      return "\x1b[36m";
    case LogLevel::Warning:
      return "\x1b[33m";
    default:
      return "\x1b[31m";
  }
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Without the cast, bytes from 0x80 up could compare as negative and be escaped, which
        // would garble UTF-8 text. Byte 0x1b becomes the four characters \x1b.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// write(2) per line: stdout is usually a pipe read line by line, so nothing may sit in a buffer.
void emit(const std::string& line) {
  const std::lock_guard lock(g_write_mutex);
  size_t written = 0;
  while (written < line.size()) {
    // A pipe may take only part of the line, so the loop goes on from where write stopped; the
    // lock is held throughout to keep records from mixing.
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

}  // namespace

std::optional<LogLevel> parse_log_level(std::string_view name) {
  for (const LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error, LogLevel::Silent}) {
    // The match is exact, so callers that accept other letter cases must lower the text first.
    if (log_level_name(level) == name) return level;
  }
  return std::nullopt;
}

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
    case LogLevel::Silent:
      return "silent";
  }
  return "info";
}

namespace logging {

void set_level(LogLevel level) {
  g_level = level;
}

void choose_colour_from_environment() {
  const char* forced = std::getenv("STANDIN_LOG_COLOR");
  if (forced != nullptr && std::string_view(forced) == "1") {
    g_colour = true;
  } else if (forced != nullptr && std::string_view(forced) == "0") {
    g_colour = false;
  } else {
    // Reached when the variable is unset or holds something other than "0" or "1".
    g_colour = ::isatty(STDOUT_FILENO) == 1;
  }
}

namespace {

std::string record_start(LogLevel level) {
  std::string line = "time=\"" + rfc3339_now() + "\" level=";
  if (g_colour) {
    line += colour_of(level);
    line += log_level_name(level);
    line += "\x1b[0m";
  } else {
    line += log_level_name(level);
  }
  return line + " msg=";
}

bool shown(LogLevel level) {
  return level != LogLevel::Silent && level >= g_level.load();
}

}  // namespace

void write(LogLevel level, std::string_view message) {
  if (shown(level)) emit(record_start(level) + quoted(message) + "\n");
}

void write_unescaped(LogLevel level, std::string_view message) {
  if (shown(level)) emit(record_start(level) + std::string(message) + "\n");
}

void plain(std::string_view line) {
  emit(std::string(line) + "\n");
}

}  // namespace logging
}  // namespace standin
