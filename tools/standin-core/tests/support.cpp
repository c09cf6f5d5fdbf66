/*
 * Supports tests that drive the core binary from outside: it spawns the core as a child process,
 * collects its output, and runs small loopback servers and clients for it to talk to. RunningCore
 * ties the pieces together by writing a configuration into a temporary directory, starting the
 * process and polling the controller until it answers. That readiness check and the exit wait
 * share the polling loop in wait_until. In CoreProcess a reader thread appends to output_ under
 * mutex_, and the output queries take the same lock. Destructors stop threads and processes before
 * releasing the descriptors or directories those use.
 */
#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

extern char** environ;

namespace standin_test {
namespace {

// -1 when the address cannot be bound.
int bound_socket(const std::string& host, uint16_t port, uint16_t& bound_port) {
  const bool v6 = host.find(':') != std::string::npos;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (v6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    ::inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr);
    length = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(address);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &in4.sin_addr);
    length = sizeof in4;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return -1;
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // For port 0 the kernel chose the port during bind, so the real number is read back from the
  // socket.
  bound_port =
      ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port : reinterpret_cast<sockaddr_in&>(address).sin_port);
  return fd;
}

// Asks for port 0, so parallel tests cannot collide on a number. The caller owns the returned
// descriptor.
int listening_socket(const std::string& host, int backlog, uint16_t& port) {
  const int fd = bound_socket(host, 0, port);
  if (fd < 0) throw std::runtime_error("bind " + host + ": " + std::strerror(errno));
  ::listen(fd, backlog);
  return fd;
}

// Owns fd and closes it when the peer ends the stream, an error occurs or a send comes up short.
// MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would kill the test
// process.
void echo(int fd) {
  char buffer[16 * 1024];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    if (::send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
  }
  ::close(fd);
}

}  // namespace

// Below the ephemeral range, so no outgoing connection of a parallel test takes the port between this
// check and the core's bind; never the client's fixed 4780/4781/4788.
uint16_t free_port() {
  // The generator is shared by all callers and is not thread-safe, so the lock covers each draw.
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  const std::lock_guard lock(mutex);
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (;;) {
    const auto candidate = static_cast<uint16_t>(pick(generator));
    uint16_t bound = 0;
    // A successful bind is the test for a free port; the probe socket is closed again so that the
    // core can bind it.
    if (const int fd = bound_socket("127.0.0.1", candidate, bound); fd >= 0) {
      ::close(fd);
      return candidate;
    }
  }
}

// Tests the condition before the deadline, so even a zero limit gives one check. With 50 ms the
// checks fall at about 0, 20, 40 and 60 ms, and the last one may still succeed.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "standin-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real directory name only
  // after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  const std::string file = path_ + "/" + name;
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and
  // closed before the path is returned.
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

CoreProcess::CoreProcess(const std::vector<std::string>& args, const Env& env) {
  int pipe_fds[2];
  // Close-on-exec keeps a child spawned at the same time from inheriting the write end and holding
  // the pipe open. The dup2 copies made below do not carry the flag, so this child keeps its
  // output.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> argv_text{STANDIN_CORE_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // The test's own environment must not switch faults on by accident.
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "STANDIN_", 8) != 0) env_text.emplace_back(*entry);
  }
  // Added after the filter, so a test can still pass a STANDIN_ variable on purpose.
  for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);

  // The pointers refer into the strings, so both text vectors must stay alive and unchanged until
  // the spawn. The closing null is how argv and envp mark their end.
  const auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
  };
  std::vector<char*> argv = pointers(argv_text);
  std::vector<char*> envp = pointers(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // posix_spawn returns the error number instead of setting errno. The parent's write end is
  // already closed here; left open, it would keep the reader from ever seeing end of file.
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));

  output_fd_ = pipe_fds[0];
  reader_ = std::thread([this] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(output_fd_, buffer, sizeof buffer)) > 0;) {
      // Locked only after read returns, so a quiet child does not block callers of output().
      const std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<size_t>(n));
      changed_.notify_all();
    }
  });
}

CoreProcess::~CoreProcess() {
  // running() also reaps a child that has exited, so the kill is sent only to a pid that is still
  // ours.
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait_exit(5s);
  }
  // wait_exit may have joined the reader already. The descriptor is closed only after the thread
  // has stopped reading it.
  if (reader_.joinable()) reader_.join();
  ::close(output_fd_);
}

std::string CoreProcess::output() const {
  const std::lock_guard lock(mutex_);
  return output_;
}

// Searches everything collected so far, so text printed before the call matches at once. An exit
// of the process does not cut the wait short.
bool CoreProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return output_.find(text) != std::string::npos; });
}

std::optional<int> CoreProcess::wait_exit(std::chrono::milliseconds limit) {
  wait_until(
      [this] {
        // A child can be reaped only once, so the stored code answers later calls instead of
        // another waitpid.
        if (exit_code_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          // Death by signal is reported as shells do it: SIGKILL, number 9, gives 137.
          exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exit_code_.has_value();
      },
      limit);
  // Everything the process wrote is in once its end of the pipe closed.
  if (exit_code_ && reader_.joinable()) reader_.join();
  return exit_code_;
}

// A zero limit makes this a single non-blocking check. It is not const because it may store the
// exit code and join the reader.
bool CoreProcess::running() {
  return !wait_exit(0ms).has_value();
}

void CoreProcess::signal(int number) const {
  ::kill(pid_, number);
}

CheckResult run_check(const std::string& home, const std::string& file, const Env& env) {
  CoreProcess process({"-t", "-d", home, "-f", file}, env);
  const auto code = process.wait_exit(10s);
  // A code of -1 means the check was still running after 10 seconds; the process is then killed
  // when it leaves scope.
  return {code.value_or(-1), process.output()};
}

ListeningPort::ListeningPort(int backlog) {
  fd_ = listening_socket("127.0.0.1", backlog, port_);
}

ListeningPort::~ListeningPort() {
  ::close(fd_);
}

SilentPort::SilentPort() : ListeningPort(0) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Nothing ever accepts these connections, so they occupy the tiny queue that backlog 0 leaves
  // for as long as the object lives.
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, because a connect that finds the queue full would otherwise stall the
    // constructor.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers_.push_back(fd);
  }
  // Gives the loopback handshakes time to settle before a test connects.
  std::this_thread::sleep_for(50ms);
}

SilentPort::~SilentPort() {
  for (const int fd : fillers_) ::close(fd);
}

EchoServer::EchoServer(const std::string& host) {
  fd_ = listening_socket(host, 16, port_);
  thread_ = std::thread([this] {
    // One thread per client lets several connections echo at once. The loop ends when accept
    // fails, which the shutdown in the destructor brings about.
    for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) std::thread(echo, client).detach();
  });
}

EchoServer::~EchoServer() {
  ::shutdown(fd_, SHUT_RDWR);
  // The join comes before the close, so the accept loop never uses a descriptor number that has
  // been reused.
  thread_.join();
  ::close(fd_);
}

HttpOrigin::HttpOrigin() {
  server_.Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(std::string(std::stoul(request.matches[1]), 'x'), "application/octet-stream");
  });
  // Binding here rather than in the thread makes the port known before the constructor returns.
  port_ = static_cast<uint16_t>(server_.bind_to_any_port("127.0.0.1"));
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

HttpOrigin::~HttpOrigin() {
  server_.stop();
  thread_.join();
}

Connection::Connection(const std::string& host, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A failed connect does not throw; it leaves fd_ at -1, which connected() reports.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // The three seconds apply to each recv, so receive() can take longer in total when data trickles
  // in.
  timeval timeout{3, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

uint16_t Connection::local_port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

bool Connection::send(const std::string& data) const {
  return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

std::string Connection::receive(size_t size) const {
  std::string data(size, '\0');
  size_t received = 0;
  // TCP may deliver the bytes in pieces, so this reads on until size is reached, the peer closes
  // or a recv times out.
  while (received < size) {
    const ssize_t n = ::recv(fd_, data.data() + received, size - received, 0);
    if (n <= 0) break;
    received += static_cast<size_t>(n);
  }
  data.resize(received);
  return data;
}

// Data that arrives while waiting is read and dropped, so a later receive() will not see it.
bool Connection::closed_by_peer(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[1024];
    // After poll reports the socket ready, zero means end of stream and a negative result an error
    // such as a reset.
    if (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return true;
  }
}

std::string config_yaml(const CorePorts& ports, const std::string& body) {
  return "port: " + std::to_string(ports.http) + "\n" + "socks-port: " + std::to_string(ports.socks) + "\n" +
         "allow-lan: false\n"
         "mode: rule\n"
         "log-level: info\n"
         "external-controller: 127.0.0.1:" +
         std::to_string(ports.controller) + "\n" + "secret: \"" + kSecret + "\"\n" + body;
}

std::unique_ptr<httplib::Client> controller_client(uint16_t port, const std::string& secret) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_connection_timeout(2s);
  client->set_read_timeout(10s);
  // An empty secret sends no Authorization header, which lets a test call the controller
  // unauthenticated.
  if (!secret.empty()) client->set_default_headers({{"Authorization", "Bearer " + secret}});
  return client;
}

std::string encode(const std::string& segment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : segment) {
    // The unsigned char matters: isalnum is undefined for the negative values a plain char can
    // hold.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: a slash, 0x2F,
      // becomes %2F.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Members are destroyed in reverse order, so the process is stopped before home_ removes its
// directory. This also holds when the constructor throws.
RunningCore::RunningCore(const std::string& body, const Env& env) {
  const std::string file = home_.write("config.yaml", config_yaml(ports_, body));
  process_ = std::make_unique<CoreProcess>(std::vector<std::string>{"-d", home_.path(), "-f", file}, env);
  api_ = controller_client(ports_.controller);
  const bool ready = wait_until(
      [this] {
        // A refused connection gives an empty result, which counts as not ready yet and is tried
        // again.
        const auto answer = api_->Get("/version");
        return answer && answer->status == 200;
      },
      5s);
  if (!ready) throw std::runtime_error("core did not come up:\n" + process_->output());
}

nlohmann::json RunningCore::proxies() {
  // A failed request gives a null value, and indexing that by key yields null instead of throwing.
  return json_of(api_->Get("/proxies"))["proxies"];
}

nlohmann::json json_of(const httplib::Result& result) {
  if (!result) return nullptr;
  // With exceptions turned off, a body that is not JSON gives a discarded value. The HTTP status
  // is not looked at.
  return nlohmann::json::parse(result->body, nullptr, false);
}

}  // namespace standin_test
