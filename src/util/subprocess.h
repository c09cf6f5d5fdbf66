#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "util/result.h"

namespace quorvel::subprocess {

// How a program ended: an exit code or a signal number.
struct Termination {
  std::optional<int> code;
  std::optional<int> signal;
};

// A code or signal as messages show it: the number, or "none" when absent.
std::string termination_value(const std::optional<int>& value);

struct Output {
  Termination termination;
  std::string out;
  std::string err;
  bool timed_out = false;  // killed at the deadline; `out` and `err` hold what came before

  bool succeeded() const { return termination.code == 0; }
};

// Runs `program` (looked up on PATH when it has no slash) with an argument
// list, never through a shell, and collects its output. A program still
// running after `timeout` is killed and reported as an error.
Result<Output> run(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Like run, but a program killed at the deadline is an Output marked
// `timed_out`, so what it printed can still explain the failure.
Result<Output> run_until(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout);

// A long-running child whose standard output and error are read line by line.
class Child {
 public:
  struct Event {
    enum class Kind { line, exited, end };
    Kind kind;
    std::string line;          // without the line break; raw bytes
    Termination termination;  // for exited
  };

  static Result<std::unique_ptr<Child>> spawn(const std::string& program, const std::vector<std::string>& args);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Blocks until the next line or the termination. After `exited` comes `end`.
  Event next();

  // Forced termination; harmless when the process has already ended.
  Status kill();

 private:
  Child(pid_t pid, int out_fd, int err_fd);
  bool pop_line(std::string& buffer, std::string& line);

  pid_t pid_;
  int fds_[2];
  std::string buffers_[2];
  std::atomic<bool> reaped_{false};
  bool exited_reported_ = false;
};

}  // namespace quorvel::subprocess
