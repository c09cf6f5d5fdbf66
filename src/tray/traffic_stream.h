#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "core/controller_client.h"
#include "tray/tray_text.h"
#include "util/runtime.h"

namespace quorvel::tray {

// The live rates of the running core: one task for the life of the process
// reads the controller's /traffic stream while the system proxy is on and
// the rate display is wanted, and hands every sample on. A request that
// fails, and a stream without a valid sample for `stale` (a hung core, or
// garbage), show zero rates and reconnect.
class TrafficStream {
 public:
  struct Timing {
    std::chrono::milliseconds idle_check{3000};  // how often an idle task looks again
    std::chrono::milliseconds retry{1000};
    std::chrono::milliseconds stale{5000};
  };
  struct Source {
    // Asked at every (re)connection: the core and its secret may have changed.
    std::function<ControllerTarget()> target;
    // Whether rates are wanted now: the system proxy is on and the display switched on.
    std::function<bool()> wanted;
  };
  // A sample to show, or nothing to clear the rates.
  using Show = std::function<void(const std::optional<TrafficSample>&)>;

  TrafficStream(Runtime& runtime, Source source, Show show, Timing timing);

  // Spawns the task; later calls do nothing.
  void start();
  // The connection or the display switch changed: look again at once.
  void wake();
  // Ends the task within about a second; for the exit path.
  void stop();

 private:
  enum class Ended { Wanted, Unwanted, Stale, Failed };

  void run();
  Ended read_stream();
  bool wanted() const;
  bool stopped() const;
  // Sleeps until `duration` passed, wake() or stop(); false once stopped.
  bool pause(std::chrono::milliseconds duration);

  Runtime& runtime_;
  const Source source_;
  const Show show_;
  const Timing timing_;
  // Guards the three flags.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool woken_ = false;
  bool stopped_ = false;
};

}  // namespace quorvel::tray
