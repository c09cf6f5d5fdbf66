/*
 * Reads the power sources from IOKit and copies them into plain C++ values. read_sources takes a
 * snapshot, lists its sources and passes each one's dictionary to describe, whose converters check
 * the CoreFoundation type before casting and give nullopt on a mismatch. The result holds no
 * CoreFoundation pointers, so it stays valid after the snapshot is released on return.
 */
#include "power/power_macos.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/ps/IOPSKeys.h>
#include <IOKit/ps/IOPowerSources.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace quorvel::power::macos {
namespace {

// Releases what a Copy function handed over; Get results are borrowed and never wrapped.
struct CFReleaser {
  // unique_ptr skips the deleter for null, which matters because CFRelease must not be given null.
  void operator()(CFTypeRef object) const { CFRelease(object); }
};
using Owned = std::unique_ptr<std::remove_pointer_t<CFTypeRef>, CFReleaser>;

std::optional<std::string> to_string(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
  const auto text = static_cast<CFStringRef>(value);
  // This shortcut may return null for a perfectly good string, so null means copying through a
  // buffer, not failure.
  if (const char* direct = CFStringGetCStringPtr(text, kCFStringEncodingUTF8)) return std::string(direct);
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::string buffer(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8)) return std::nullopt;
  // The buffer was sized for the worst case; leftover zero bytes would count as part of the string
  // and break comparisons with the expected texts.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

std::optional<bool> to_bool(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFBooleanGetTypeID()) return std::nullopt;
  return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
}

std::optional<std::int64_t> to_int64(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
  SInt64 number = 0;
  // A lossy conversion still stores the nearest value, which is what a capacity needs.
  CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number);
  return static_cast<std::int64_t>(number);
}

// A source without a readable description tells nothing, so it keeps the reading unknown.
SourceDescription describe(CFDictionaryRef dictionary) {
  if (dictionary == nullptr || CFGetTypeID(dictionary) != CFDictionaryGetTypeID()) return {};
  return {to_string(CFDictionaryGetValue(dictionary, CFSTR(kIOPSTypeKey))),
          to_bool(CFDictionaryGetValue(dictionary, CFSTR(kIOPSIsPresentKey))),
          to_bool(CFDictionaryGetValue(dictionary, CFSTR(kIOPSIsChargingKey))),
          to_int64(CFDictionaryGetValue(dictionary, CFSTR(kIOPSCurrentCapacityKey))),
          to_int64(CFDictionaryGetValue(dictionary, CFSTR(kIOPSMaxCapacityKey)))};
}

}  // namespace

Result<PowerSources> read_sources() {
  const Owned info(IOPSCopyPowerSourcesInfo());
  if (!info) return make_error("IOKit could not read power-source information");
  // Declared after info and so released before it. Both must live through the loop, which borrows
  // list elements and descriptions without retaining them.
  const Owned list(IOPSCopyPowerSourcesList(info.get()));
  if (!list) return make_error("IOKit could not enumerate power sources");
  if (CFGetTypeID(list.get()) != CFArrayGetTypeID()) return make_error("IOKit returned an invalid power-source list");

  PowerSources sources;
  sources.providing_type = to_string(IOPSGetProvidingPowerSourceType(info.get()));
  const auto array = static_cast<CFArrayRef>(list.get());
  const CFIndex count = CFArrayGetCount(array);
  for (CFIndex index = 0; index < count; ++index) {
    const CFTypeRef source = CFArrayGetValueAtIndex(array, index);
    // An unreadable source is still added, as an empty description; dropping it could leave an
    // empty list, which the derivation takes for a machine without a battery.
    sources.descriptions.push_back(describe(IOPSGetPowerSourceDescription(info.get(), source)));
  }
  return sources;
}

}  // namespace quorvel::power::macos
