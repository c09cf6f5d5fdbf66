// Relay answers come from hosts we do not control.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto base = quorvel::discovery::try_decode_relay(input, "QuorvelRelay")) {
    // A decoded base must be longer than three characters, start with "http" and not end in a
    // slash; aborting makes the fuzzer report the input that broke this.
    if (base->size() <= 3 || !base->starts_with("http") || base->ends_with('/')) std::abort();
  }
  (void)quorvel::discovery::mask_url(input);
  return 0;
}
