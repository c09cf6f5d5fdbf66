// Decodes arbitrary bodies as encoded service answers, and arbitrary text as
// the JSON inside one, for every record kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/api_client.h"

namespace {

constexpr std::string_view kKey = "VelmoraTusk";

void decode_all(std::string_view body) {
  (void)quorvel::decode_envelope<quorvel::UserInfo>(body, kKey, quorvel::UserInfo::from_json);
  (void)quorvel::decode_envelope<quorvel::Announcements>(body, kKey, quorvel::models::read_announcements);
  (void)quorvel::decode_envelope<quorvel::OnlineEntries>(body, kKey, quorvel::models::read_online_entries);
  (void)quorvel::decode_envelope<quorvel::PcUpdate>(body, kKey, quorvel::PcUpdate::from_json);
  if (auto config = quorvel::decode_envelope<quorvel::BootstrapConfig>(body, kKey, quorvel::BootstrapConfig::from_json)) {
    (void)config->to_json().dump();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  decode_all(input);
  // Encrypted noise almost never parses, so the readers also get the input as the plain envelope.
  const std::string wrapped = quorvel::rc4::encode_base64(quorvel::rc4::apply(kKey, input));
  if (quorvel::rc4::decode_base64(wrapped) != quorvel::rc4::apply(kKey, input)) std::abort();
  decode_all(wrapped);
  return 0;
}
