/*
 * Starts programs with their stdout and stderr on pipes and polls both together, so that neither
 * fills up while the other is awaited. spawn_piped does the setup for two uses: run_until collects
 * output up to a deadline, and Child hands out one line per call. In both, end of file on the two
 * pipes leads to waitpid, which yields the exit code or signal. Whoever receives a Started must
 * close its read ends and reap its pid.
 */
#include "util/subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/files.h"

extern char** environ;

namespace quorvel::subprocess {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

Result<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile, where an
  // inherited write end would hold off end of file. The copies that dup2 puts on 1 and 2 stay open
  // across exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error("pipe: " + files::os_error_text(errno));
  return Pipe{fds[0], fds[1]};
}

// Leaves -1 behind, so a second close does nothing and poll skips the entry.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Exit code 3 sets only code; death by SIGKILL sets only signal, to 9.
Termination termination_of(int status) {
  Termination t;
  if (WIFEXITED(status)) t.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) t.signal = WTERMSIG(status);
  return t;
}

struct Started {
  pid_t pid;
  int out;  // read ends
  int err;
};

// Starts the program with stdout and stderr on pipes and stdin on /dev/null.
Result<Started> spawn_piped(const std::string& program, const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return out.error();
  auto err = make_pipe();
  if (!err) {
    close_fd(out->read);
    close_fd(out->write);
    return err.error();
  }
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into storage, so it is filled only once storage has its final size.
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write, 1);
  posix_spawn_file_actions_adddup2(&actions, err->write, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The parent may block termination signals for its own watcher thread; the child must not inherit that.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must go whether or not the start worked: its own copies would keep the
  // pipes open, and reads would never see end of file.
  close_fd(out->write);
  close_fd(err->write);
  // posix_spawnp returns the error number rather than setting errno.
  if (failed != 0) {
    close_fd(out->read);
    close_fd(err->read);
    return make_error(files::os_error_text(failed));
  }
  return Started{pid, out->read, err->read};
}

}  // namespace

std::string termination_value(const std::optional<int>& value) {
  return value ? std::to_string(*value) : std::string("none");
}

Result<Output> run(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds timeout) {
  auto output = run_until(program, args, timeout);
  // A non-zero exit code is no error here: it still comes back as an Output, for succeeded() to
  // tell.
  if (output && output->timed_out) return make_error("timed out after " + std::to_string(timeout.count()) + " ms");
  return output;
}

Result<Output> run_until(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout) {
  auto started = spawn_piped(program, args);
  if (!started) return started.error();
  auto& [pid, out, err] = *started;

  Output output;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* sinks[2] = {&output.out, &output.err};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timed_out = false;
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so 0.6 ms left gives 0 and counts as the deadline.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // revents also reports a hang-up, though only POLLIN was asked for; read then gives what is
      // still buffered, and 0 after that.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(fds[i].fd);
        --open;
      }
    }
  }
  for (auto& fd : fds) close_fd(fd.fd);
  // Killed before the wait, which would otherwise last as long as the program runs.
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  output.termination = termination_of(status);
  output.timed_out = timed_out;
  return output;
}

Result<std::unique_ptr<Child>> Child::spawn(const std::string& program, const std::vector<std::string>& args) {
  auto started = spawn_piped(program, args);
  if (!started) return started.error();
  auto& [pid, out, err] = *started;
  return std::unique_ptr<Child>(new Child(pid, out, err));
}

Child::Child(pid_t pid, int out_fd, int err_fd) : pid_(pid), fds_{out_fd, err_fd} {}

Child::~Child() {
  for (int& fd : fds_) close_fd(fd);
  // Once reaped, the pid may belong to another process and must not be signalled.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Child::pop_line(std::string& buffer, std::string& line) {
  // A buffer of "ab\r\ncd" gives "ab" and keeps "cd". A blank line returns true with an empty
  // text, which is why the result is a separate flag.
  const auto end = buffer.find('\n');
  if (end == std::string::npos) return false;
  line.assign(buffer, 0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  buffer.erase(0, end + 1);
  return true;
}

Child::Event Child::next() {
  for (;;) {
    // Complete lines go out before any further read, stdout's first, so the order between the two
    // streams is not kept.
    for (auto& buffer : buffers_) {
      std::string line;
      if (pop_line(buffer, line)) return {Event::Kind::line, std::move(line), {}};
    }
    if (fds_[0] < 0 && fds_[1] < 0) {
      // A last line without a line break still counts.
      for (auto& buffer : buffers_) {
        if (!buffer.empty()) return {Event::Kind::line, std::exchange(buffer, {}), {}};
      }
      // Reached on the calls after exited, so waitpid is not run again for a process already
      // reaped.
      if (exited_reported_) return {Event::Kind::end, {}, {}};
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      exited_reported_ = true;
      return {Event::Kind::exited, {}, termination_of(status)};
    }
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // With both ends closed, the next round hands out what is buffered and reaps the process
      // instead of polling again.
      for (int& fd : fds_) close_fd(fd);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds_[i] < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t got = ::read(fds_[i], buffer, sizeof buffer);
      if (got > 0) {
        buffers_[i].append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(fds_[i]);
      }
    }
  }
}

Status Child::kill() {
  if (reaped_) return {};
  // ESRCH means that no such process is left, so there is nothing to report.
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return make_error(files::os_error_text(errno));
  return {};
}

}  // namespace quorvel::subprocess
