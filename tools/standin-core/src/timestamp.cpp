/*
 * Formats a system clock time as local RFC 3339 text with nine fractional digits, splitting it
 * into whole seconds for the calendar fields and a nanosecond remainder.
 */
#include "timestamp.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace standin {

std::string rfc3339(std::chrono::system_clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  const std::time_t raw = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  localtime_r(&raw, &local);

  char zone[16] = "Z";
  // An offset of zero keeps "Z". Otherwise the sign is written separately from the magnitude:
  // 19800 seconds are 330 minutes, which gives "+05:30".
  if (local.tm_gmtoff != 0) {
    const int offset_minutes = static_cast<int>(std::labs(local.tm_gmtoff) / 60);
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", local.tm_gmtoff < 0 ? '-' : '+', offset_minutes / 60 % 100,
                  offset_minutes % 60);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lld%s", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long long>(nanos.count()), zone);
  return text;
}

std::string rfc3339_now() {
  return rfc3339(std::chrono::system_clock::now());
}

}  // namespace standin
