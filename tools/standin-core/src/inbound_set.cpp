/*
 * Keeps the HTTP, SOCKS5 and mixed proxy listeners in step with the settings. Each apply compares
 * a slot's address with the wanted one, then closes, opens or leaves its listener, under a mutex
 * so that two applies can't interleave. Accepted clients go to serve_inbound with the shared
 * registry.
 */
#include "inbound_set.h"

#include "log.h"

namespace standin {

InboundSet::InboundSet(ConnectionRegistry& registry, bool disabled)
    : registry_(registry),
      disabled_(disabled),
      slots_{{InboundKind::Http, "HTTP", &GeneralSettings::port, {}, nullptr},
             {InboundKind::Socks5, "SOCKS5", &GeneralSettings::socks_port, {}, nullptr},
             {InboundKind::Mixed, "mixed", &GeneralSettings::mixed_port, {}, nullptr}} {}

void InboundSet::apply(const GeneralSettings& settings) {
  if (disabled_) {
    logging::debug("proxy listeners disabled by STANDIN_NO_LISTENERS");
    return;
  }
  const std::lock_guard lock(mutex_);
  for (Slot& slot : slots_) apply_slot(slot, Endpoint{settings.listen_host(), settings.*slot.port});
}

void InboundSet::apply_slot(Slot& slot, const Endpoint& wanted) {
  const bool wanted_open = wanted.port != 0;
  // A failed open leaves the pointer empty, so a later apply with the same address tries again.
  if (slot.listener && wanted_open && slot.at == wanted) return;
  if (slot.listener) {
    slot.listener.reset();
    logging::info(std::string(slot.label) + " proxy listener on " + slot.at.text() + " closed");
  }
  if (!wanted_open) return;

  const InboundKind kind = slot.kind;
  // The callback captures this, so the set must outlive its listeners.
  auto listener =
      TcpListener::open(wanted, [this, kind](Socket client) { serve_inbound(std::move(client), kind, registry_); });
  if (!listener.ok()) {
    logging::error(std::string(slot.label) + " proxy listener failed: " + listener.error().message);
    return;
  }
  slot.listener = std::move(listener).value();
  slot.at = wanted;
  logging::info(std::string(slot.label) + " proxy listening at " + wanted.text());
}

}  // namespace standin
