/*
 * Starts a program with posix_spawn and follows it by process id until it ends. The constructor
 * launches it with its standard error going to a file, which stderr_text() can read during the run
 * or afterwards. Callers may signal the child or wait for it with a time limit, and the destructor
 * kills one that is still running.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/files.h"

extern char** environ;

namespace quorvel::testing {

// A program run with an argument list, its standard error kept in a file.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env, std::filesystem::path stderr_file)
      : stderr_file_(std::move(stderr_file)) {
    std::vector<std::string> argv_storage{program.string()};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once the storage has stopped growing, since a reallocation would
    // leave them dangling. The same holds for envp below.
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The extra variables go first because getenv usually returns the first match, so they win
    // over inherited ones of the same name.
    std::vector<std::string> env_storage(extra_env);
    for (char** e = environ; *e != nullptr; ++e) env_storage.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Uses the member, as the parameter has already been moved from. O_TRUNC drops the text of an
    // earlier run.
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
  }

  ~ChildProcess() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  bool running() { return pid_ > 0 && !exited_ && ::waitpid(pid_, &status_, WNOHANG) == 0; }

  // The exit status, or -1 when it ended by a signal, did not end in time or never started.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    // waitpid(-1) would collect any child of the test process.
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exited_) {
      const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
      if (done == pid_) exited_ = true;
      else if (std::chrono::steady_clock::now() > deadline) return -1;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An exit with code 3 gives 3, while a child ended by SIGKILL gives -1.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  // Only a started child: kill(-1) would signal every process the user owns.
  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }

  std::string stderr_text() const {
    auto text = files::read_file(stderr_file_);
    return text ? *text : std::string();
  }

 private:
  std::filesystem::path stderr_file_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

}  // namespace quorvel::testing
