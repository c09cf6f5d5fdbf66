#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace standin_test {

using namespace std::chrono_literals;

using Env = std::map<std::string, std::string>;

uint16_t free_port();
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// The built core run as a child process, its standard output and error collected.
class CoreProcess {
 public:
  CoreProcess(const std::vector<std::string>& args, const Env& env = {});
  ~CoreProcess();

  std::string output() const;
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit) const;
  // The exit code, or nullopt if the process still runs after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  bool running();
  void signal(int number) const;

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  std::optional<int> exit_code_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string output_;
  std::thread reader_;
};

struct CheckResult {
  int exit_code;
  std::string output;
};
CheckResult run_check(const std::string& home, const std::string& file, const Env& env = {});

// Ports accepting TCP connections without ever reading: enough for a latency test to succeed.
class ListeningPort {
 public:
  explicit ListeningPort(int backlog = 16);
  ~ListeningPort();
  uint16_t port() const { return port_; }

 protected:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port whose accept queue is full, so new connections neither succeed nor get refused.
class SilentPort : public ListeningPort {
 public:
  SilentPort();
  ~SilentPort();

 private:
  std::vector<int> fillers_;
};

// Sends back whatever it receives, on 127.0.0.1 or ::1.
class EchoServer {
 public:
  explicit EchoServer(const std::string& host = "127.0.0.1");
  ~EchoServer();
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// A plain HTTP origin: GET /bytes/<n> answers n bytes.
class HttpOrigin {
 public:
  HttpOrigin();
  ~HttpOrigin();
  uint16_t port() const { return port_; }

 private:
  httplib::Server server_;
  uint16_t port_ = 0;
  std::thread thread_;
};

// A TCP client socket with blocking helpers and a receive timeout.
class Connection {
 public:
  Connection(const std::string& host, uint16_t port);
  ~Connection();
  bool connected() const { return fd_ >= 0; }
  uint16_t local_port() const;
  bool send(const std::string& data) const;
  // Exactly `size` bytes, or what arrived before the peer closed or the timeout passed.
  std::string receive(size_t size) const;
  // True when the peer closed the connection (end of stream or reset) within `limit`.
  bool closed_by_peer(std::chrono::milliseconds limit) const;

 private:
  int fd_ = -1;
};

struct CorePorts {
  uint16_t http = free_port();
  uint16_t socks = free_port();
  uint16_t controller = free_port();
};

inline const std::string kSecret = "t3st-secret-value";

// A configuration like the client writes: its header keys and whatever body follows.
std::string config_yaml(const CorePorts& ports, const std::string& body);

// A controller client that sends the bearer secret.
std::unique_ptr<httplib::Client> controller_client(uint16_t port, const std::string& secret = kSecret);

// Percent-encodes one path segment.
std::string encode(const std::string& segment);

// A running core over a configuration written into a fresh home directory.
class RunningCore {
 public:
  explicit RunningCore(const std::string& body, const Env& env = {});

  const CorePorts& ports() const { return ports_; }
  TempDir& home() { return home_; }
  CoreProcess& process() { return *process_; }
  httplib::Client& api() { return *api_; }
  nlohmann::json proxies();

 private:
  CorePorts ports_;
  TempDir home_;
  std::unique_ptr<CoreProcess> process_;
  std::unique_ptr<httplib::Client> api_;
};

nlohmann::json json_of(const httplib::Result& result);

}  // namespace standin_test
