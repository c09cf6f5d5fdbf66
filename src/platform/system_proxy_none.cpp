/*
 * Reports success for each write and drops it, keeping no state, so a read after apply still gives
 * a default-constructed setting.
 */
#include "platform/system_proxy_none.h"

namespace quorvel {
namespace {

class NoSystemProxy : public SystemProxy {
 public:
  std::string_view name() const override { return "none"; }
  Result<SystemProxySetting> read() override { return SystemProxySetting{}; }
  Status apply(const SystemProxySetting&) override { return {}; }
  void point_socks_at(const std::string&, std::uint16_t) override {}
};

}  // namespace

std::unique_ptr<SystemProxy> make_no_system_proxy() { return std::make_unique<NoSystemProxy>(); }

}  // namespace quorvel
