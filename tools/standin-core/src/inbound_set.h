#pragma once

#include <memory>
#include <mutex>

#include "connections.h"
#include "general_settings.h"
#include "inbound_session.h"
#include "tcp_listener.h"

namespace standin {

// The proxy listeners ("port", "socks-port", "mixed-port") kept in line with the settings.
class InboundSet {
 public:
  InboundSet(ConnectionRegistry& registry, bool disabled);

  // Opens, moves or closes listeners so they match `settings`; a failed bind is logged.
  void apply(const GeneralSettings& settings);

 private:
  struct Slot {
    InboundKind kind;
    const char* label;
    uint16_t GeneralSettings::*port;
    Endpoint at;
    std::unique_ptr<TcpListener> listener;
  };

  void apply_slot(Slot& slot, const Endpoint& wanted);

  ConnectionRegistry& registry_;
  bool disabled_;
  std::mutex mutex_;
  Slot slots_[3];
};

}  // namespace standin
