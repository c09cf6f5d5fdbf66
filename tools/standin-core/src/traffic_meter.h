#pragma once

#include <atomic>
#include <cstdint>

namespace standin {

// Byte totals of all forwarded traffic and the rate over the last whole second.
class TrafficMeter {
 public:
  struct Rate {
    uint64_t up = 0;
    uint64_t down = 0;
  };

  void add_up(uint64_t bytes) { up_total_ += bytes; }
  void add_down(uint64_t bytes) { down_total_ += bytes; }
  uint64_t up_total() const { return up_total_; }
  uint64_t down_total() const { return down_total_; }
  Rate rate() const { return {up_rate_, down_rate_}; }

  // Starts the thread that turns totals into per-second rates; it runs for the life of the process.
  void start_sampling();

 private:
  std::atomic<uint64_t> up_total_{0};
  std::atomic<uint64_t> down_total_{0};
  std::atomic<uint64_t> up_rate_{0};
  std::atomic<uint64_t> down_rate_{0};
};

}  // namespace standin
