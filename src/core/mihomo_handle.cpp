#include "core/mihomo_handle.h"

namespace quorvel {

CoreStatus MihomoHandle::status() const {
  std::lock_guard lock(process_mutex_);
  return process_.status;
}

}  // namespace quorvel
