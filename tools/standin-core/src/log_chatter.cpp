#include "log_chatter.h"

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "log.h"

namespace standin {
namespace {

constexpr std::array kChatterLevels = {LogLevel::Info, LogLevel::Warning, LogLevel::Error};
constexpr size_t kLongLineBytes = 100 * 1024;

}  // namespace

void start_log_chatter(unsigned lines_per_second) {
  if (lines_per_second == 0) return;
  std::thread([lines_per_second] {
    const auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / lines_per_second;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned long long line = 0;; ++line) {
      std::this_thread::sleep_until(start + period * line);
      logging::write(kChatterLevels[line % kChatterLevels.size()], "chatter line " + std::to_string(line));
    }
  }).detach();
}

void log_hostile_lines() {
  logging::write_unescaped(LogLevel::Warning, "\x1b[31mred alert\x1b[0m and \x1b[1;4mbold underline\x1b[0m");
  logging::write_unescaped(LogLevel::Info, "\x1b[2J\x1b[Hscreen cleared \x1b]0;window title\x07 done");
  logging::write_unescaped(LogLevel::Error, "bytes \xff\xfe and a cut sequence \xe2\x82 end");
  logging::write_unescaped(LogLevel::Info, "<img src=x onerror=\"alert(1)\"> <b>not bold</b>");
  logging::write_unescaped(LogLevel::Info, "long line " + std::string(kLongLineBytes, 'x') + " end");
}

}  // namespace standin
