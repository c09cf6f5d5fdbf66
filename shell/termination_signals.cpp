/*
 * Turns SIGTERM, SIGINT and SIGHUP into a callback run from the event loop. The handler writes a
 * byte to a pipe, whose read end wakes a notifier that empties the pipe and runs the callback. The
 * pipe is shared by the whole process, so only one object may exist at a time.
 */
#include "termination_signals.h"

#include <array>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "util/log.h"

namespace quorvel::shell {
namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// A signal handler may only write to a pipe; the GUI thread reads the other end.
std::array<int, 2> wake_pipe{-1, -1};

void on_termination_signal(int) {
  const char byte = 1;
  // A write that fails because the pipe is full loses nothing: the unread bytes already wake the
  // reader.
  [[maybe_unused]] const auto written = ::write(wake_pipe[1], &byte, 1);
}

bool open_wake_pipe() {
  if (::pipe(wake_pipe.data()) != 0) return false;
  for (int end : wake_pipe) {
    ::fcntl(end, F_SETFD, FD_CLOEXEC);
    ::fcntl(end, F_SETFL, O_NONBLOCK);
  }
  return true;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> on_signal) {
  if (!open_wake_pipe()) {
    log::get("shell")->warn("termination signals will end the program without cleanup: no pipe");
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(wake_pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [on_signal = std::move(on_signal)] {
    char drained[16];
    // Three signals in quick succession can leave three bytes but need one callback. The
    // non-blocking read ends the loop once the pipe is empty.
    while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
    }
    on_signal();
  });
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  // Default actions return before the pipe closes, or a late signal would write to a closed
  // descriptor.
  for (int signal : kSignals) std::signal(signal, SIG_DFL);
  notifier_.reset();
  ::close(wake_pipe[0]);
  ::close(wake_pipe[1]);
  wake_pipe = {-1, -1};
}

}  // namespace quorvel::shell
