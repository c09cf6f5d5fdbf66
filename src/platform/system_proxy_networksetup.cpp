/*
 * Reads and writes the macOS proxy settings of one network service by running networksetup and
 * parsing its printed text. read() and apply() first find the service: the outbound device is
 * matched to a hardware port, whose name serves as the service name, and failing that the first
 * listed service is used. point_socks_at instead takes the first enabled service.
 * outbound_interface finds the device by asking the kernel which local address it would use for a
 * remote one, then looking for the interface with that address.
 */
#include "platform/system_proxy_networksetup.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "util/files.h"
#include "util/subprocess.h"
#include "util/utf8.h"
#include "util/text.h"

namespace quorvel {
namespace {

constexpr std::string_view kSocks = "socksfirewallproxy";
constexpr std::string_view kSecureWeb = "securewebproxy";
constexpr std::string_view kWeb = "webproxy";
constexpr std::array kApplyOrder{kSocks, kSecureWeb, kWeb};
constexpr std::string_view kHardwarePort = "Hardware Port:";
constexpr std::string_view kDevice = "Device:";

using text::trim;

// The lines are views into the text, so the text must outlive them. A final newline adds no empty
// line: "a\nb\n" gives two lines, while an empty line in the middle is kept. A carriage return at
// a line's end is removed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The trimmed rest of the first line that starts with `label`.
std::optional<std::string_view> value_after(std::string_view output, std::string_view label) {
  for (const auto line : lines_of(output)) {
    // The label must start the line, so "Authenticated Proxy Enabled:" is not taken for
    // "Enabled:".
    if (line.starts_with(label)) return trim(line.substr(label.size()));
  }
  return std::nullopt;
}

// Meant for error messages, hence the placeholder when the text is blank.
std::string first_line(std::string_view text) {
  const auto lines = lines_of(trim(text));
  return lines.empty() ? "no output" : std::string(lines.front());
}

// The first enabled service of a -listallnetworkservices listing; the first
// line is a header and disabled services start with "*".
std::optional<std::string> first_enabled_service(std::string_view listing) {
  const auto lines = lines_of(listing);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].starts_with('*') || trim(lines[i]).empty()) continue;
    return std::string(trim(lines[i]));
  }
  return std::nullopt;
}

std::vector<std::string> bypass_arguments(const std::string& bypass) {
  // networksetup clears the list only when given the word "Empty".
  if (bypass.empty()) return {"Empty"};
  return split_bypass(bypass);
}

struct KindSetting {
  bool enabled = false;
  std::string host;
  std::uint16_t port = 0;
};

class Networksetup : public SystemProxy {
 public:
  Networksetup(std::string program, std::function<Result<std::string>()> outbound_device)
      : program_(std::move(program)), outbound_device_(std::move(outbound_device)) {}

  std::string_view name() const override { return "networksetup"; }

  Result<SystemProxySetting> read() override {
    auto service = default_service();
    if (!service) return service.error();
    auto socks = read_kind(kSocks, *service);
    if (!socks) return socks.error();
    auto web = read_kind(kWeb, *service);
    if (!web) return web.error();
    auto secure_web = read_kind(kSecureWeb, *service);
    if (!secure_web) return secure_web.error();
    auto bypass = read_bypass(*service);
    if (!bypass) return bypass.error();

    // One setting has to stand for three proxies: SOCKS is preferred, then secure web, then web.
    // When none is enabled, the SOCKS host and port are reported with enabled false.
    KindSetting reported = *socks;
    if (!socks->enabled) {
      if (secure_web->enabled) {
        reported = *secure_web;
      } else if (web->enabled) {
        reported = *web;
      }
    }
    return SystemProxySetting{reported.enabled, std::move(reported.host), reported.port, std::move(*bypass)};
  }

  Status apply(const SystemProxySetting& setting) override {
    auto service = default_service();
    if (!service) return service.error();
    const std::string port = std::to_string(setting.port);
    for (const auto kind : kApplyOrder) {
      const std::string set = "-set" + std::string(kind);
      // Setting the address also turns that proxy on, so the state command has to come second; in
      // the other order, a disabled setting would end up enabled.
      if (auto done = run({set, *service, setting.host, port}); !done) return done.error();
      if (auto done = run({set + "state", *service, setting.enabled ? "on" : "off"}); !done) return done.error();
    }
    std::vector<std::string> args{"-setproxybypassdomains", *service};
    // There is at least one argument here: either the word for an empty list or the entries of a
    // list that is not empty.
    for (auto& entry : bypass_arguments(setting.bypass)) args.push_back(std::move(entry));
    if (auto done = run(args); !done) return done.error();
    return {};
  }

  void point_socks_at(const std::string& host, std::uint16_t port) override {
    auto listing = run({"-listallnetworkservices"});
    // Gives up when replacing invalid UTF-8 would change the listing, so no service name is taken
    // from garbled output.
    if (!listing || utf8::lossy(listing->out) != listing->out) return;
    const auto service = first_enabled_service(listing->out);
    if (!service) return;
    (void)run({"-setsocksfirewallproxy", *service, host, std::to_string(port)});
    (void)run({"-setsocksfirewallproxystate", *service, "on"});
  }

 private:
  // Fails only when the program cannot be run. The exit status stays in the returned output, and
  // read_kind recognises a refusal by the missing "Enabled:" line.
  Result<subprocess::Output> run(const std::vector<std::string>& args) {
    auto output = subprocess::run(program_, args);
    if (!output) return make_error("run networksetup: " + output.error().text);
    return output;
  }

  Result<std::string> default_service() {
    // Errors of both lookups are dropped on purpose: without a route, or with a device that has no
    // hardware port, the first listed service is tried, and only its error reaches the caller.
    if (auto device = outbound_device_()) {
      if (auto service = service_of_device(*device)) return service;
    }
    return first_listed_service();
  }

  // Each "Hardware Port:" line is followed by the "Device:" line of that port.
  Result<std::string> service_of_device(const std::string& device) {
    auto ports = run({"-listallhardwareports"});
    if (!ports) return ports.error();
    // A view into the command's output, copied into a string only when the device matches. With
    // "Hardware Port: Wi-Fi" followed by "Device: en0", the device en0 gives "Wi-Fi".
    std::string_view port;
    bool awaiting_device = false;
    for (const auto line : lines_of(ports->out)) {
      if (line.starts_with(kHardwarePort)) {
        port = trim(line.substr(kHardwarePort.size()));
        awaiting_device = true;
      } else if (awaiting_device && line.starts_with(kDevice)) {
        if (trim(line.substr(kDevice.size())) == device) return std::string(port);
        // Cleared so that a further device line without its own port line is not credited to this
        // port.
        awaiting_device = false;
      }
    }
    return make_error("no hardware port for device " + device);
  }

  Result<std::string> first_listed_service() {
    auto listing = run({"-listallnetworkservices"});
    if (!listing) return listing.error();
    const auto lines = lines_of(listing->out);
    // The first line is a header, so a usable listing has at least two lines.
    if (lines.size() < 2 || trim(lines[1]).empty()) return make_error("networksetup lists no network service");
    return std::string(trim(lines[1]));
  }

  Result<KindSetting> read_kind(std::string_view kind, const std::string& service) {
    const std::string option = "-get" + std::string(kind);
    auto output = run({option, service});
    if (!output) return output.error();
    const auto enabled = value_after(output->out, "Enabled:");
    // Without this line the output is not a proxy description but usually a message, whose first
    // line is passed on. Standard output is preferred, and the error output is used when that is
    // empty.
    if (!enabled) {
      return make_error("networksetup " + option + ": " + first_line(output->out.empty() ? output->err : output->out));
    }
    // A missing port line gives empty text, which fails the parse below instead of passing as port
    // 0.
    const auto port_text = value_after(output->out, "Port:").value_or("");
    std::uint16_t port = 0;
    const auto [end, failed] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (failed != std::errc() || end != port_text.data() + port_text.size()) {
      return make_error("networksetup " + option + ": invalid port \"" + std::string(port_text) + "\"");
    }
    return KindSetting{*enabled == "Yes", std::string(value_after(output->out, "Server:").value_or("")), port};
  }

  Result<std::string> read_bypass(const std::string& service) {
    auto output = run({"-getproxybypassdomains", service});
    if (!output) return output.error();
    // This reply is a sentence, not a list, and would otherwise be read as a bypass entry.
    if (output->out.starts_with("There aren't any bypass domains")) return std::string();
    std::vector<std::string> entries;
    for (const auto line : lines_of(output->out)) {
      if (const auto entry = trim(line); !entry.empty()) entries.emplace_back(entry);
    }
    return join_bypass(entries);
  }

  std::string program_;
  // Asked again on each read and apply, so the service can change between calls when the device
  // does.
  std::function<Result<std::string>()> outbound_device_;
};

// Owns a file descriptor and closes it on every return path. Copying is disabled because two
// owners would close the same descriptor twice; a negative descriptor, from a failed open, is left
// alone.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in ipv4_address(const char* address, std::uint16_t port) {
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &socket_address.sin_addr);
  return socket_address;
}

}  // namespace

Result<std::string> outbound_interface() {
  const Socket probe(::socket(AF_INET, SOCK_DGRAM, 0));
  if (probe.fd() < 0) return make_error("outbound address: " + files::os_error_text(errno));
  ::fcntl(probe.fd(), F_SETFD, FD_CLOEXEC);
  // Connecting a UDP socket sends nothing; it only makes the kernel choose the route.
  const sockaddr_in any = ipv4_address("0.0.0.0", 0);
  const sockaddr_in remote = ipv4_address("1.1.1.1", 80);
  // connect runs only if bind succeeded, so errno belongs to the call that failed. Port 0 lets the
  // kernel choose a free local port.
  if (::bind(probe.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
      ::connect(probe.fd(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    return make_error("outbound address: " + files::os_error_text(errno));
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // Once connected, the socket has the local address that the kernel chose for the route, in place
  // of the wildcard it was bound to.
  if (::getsockname(probe.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return make_error("outbound address: " + files::os_error_text(errno));
  }

  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return make_error("network interfaces: " + files::os_error_text(errno));
  std::optional<std::string> found;
  for (const ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
    // An interface without an address has a null pointer here, so that test must come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == local.sin_addr.s_addr) {
      // Copies the name into a string, because the list that holds it is released after the loop.
      found = entry->ifa_name;
    }
  }
  ::freeifaddrs(interfaces);
  // The address can be missing from the list, for instance when an interface goes down between the
  // two system calls.
  if (!found) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    return make_error("no network interface has the address " + std::string(text));
  }
  return *found;
}

std::unique_ptr<SystemProxy> make_networksetup_system_proxy(std::string program,
                                                            std::function<Result<std::string>()> outbound_device) {
  return std::make_unique<Networksetup>(std::move(program), std::move(outbound_device));
}

}  // namespace quorvel
