/*
 * Turns the core's configuration into the list of sockets it needs, and tests each by actually
 * binding it. A socket in use is traced to its owners through lsof and ps, and the findings gather
 * in a Survey that both entry points share. prepare() kills the owners when all of them are
 * leftover proxy cores, while verify_available() only reports them. Both then poll until every
 * port can be bound or the wait runs out. required_ports() comes first, since its result is the
 * input to either check.
 */
#include "core/clash_ports.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "util/files.h"
#include "util/log.h"
#include "util/subprocess.h"
#include "util/text.h"
#include "util/utf8.h"

namespace quorvel::clash_ports {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kOccupied =
    "Required ports are occupied. Close the listed programs and retry, or contact support. No conflicting programs "
    "were stopped.";
constexpr std::string_view kClaimedAfterPreflight = "A new process claimed this port after startup preflight; it was not stopped";
constexpr std::string_view kIdentityChanged = "Process identity changed; it was not stopped";
constexpr std::string_view kRemainOccupied =
    "Ports remain occupied after stopping the conflicting proxy core. Close its parent application and retry, or "
    "contact support.";
// wait_until_free() retries every 100 ms for about 3 s, plus the time the bind checks themselves
// take.
constexpr auto kReleaseWait = 3s;
constexpr auto kReleasePoll = 100ms;

spdlog::logger& logger() {
  static const auto instance = log::get("core::clash_ports");
  return *instance;
}


using text::trim;

// Decimal digits only, no sign, within `max`.
std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint32_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is. With
    // a maximum of 65535, "65536" is rejected at its last digit.
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

Result<IpAddress> parse_ip(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  IpAddress ip;
  if (::inet_pton(AF_INET, copy.c_str(), ip.bytes.data()) == 1) return ip;
  // IPv4 is tried first with the default family; only the second attempt marks the address as v6.
  ip.family = IpAddress::Family::v6;
  if (::inet_pton(AF_INET6, copy.c_str(), ip.bytes.data()) == 1) return ip;
  return make_error("invalid IP address syntax");
}

// The literal always parses, so the result can be dereferenced unchecked.
IpAddress loopback() { return *parse_ip("127.0.0.1"); }

// A default IpAddress is v4 with zero bytes, which is 0.0.0.0.
IpAddress unspecified_v4() { return IpAddress{}; }

// Fills `storage` for the address family and returns the length bind() needs for that family. The
// storage is zeroed first, so fields not set here, such as the IPv6 scope, stay 0.
socklen_t to_sockaddr(const SocketAddress& address, sockaddr_storage& storage) {
  storage = {};
  if (address.ip.family == IpAddress::Family::v4) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(address.port);
    std::memcpy(&v4.sin_addr, address.ip.bytes.data(), 4);
    return sizeof v4;
  }
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(address.port);
  std::memcpy(&v6.sin6_addr, address.ip.bytes.data(), 16);
  return sizeof v6;
}

// 0 when the port could be bound (and was released again), else the errno.
int bind_error(const RequiredPort& port) {
  sockaddr_storage storage;
  const socklen_t length = to_sockaddr(port.address, storage);
  const int type = port.protocol == Protocol::tcp ? SOCK_STREAM : SOCK_DGRAM;
  // SOCK_CLOEXEC keeps a tool started meanwhile on another thread from inheriting the socket and
  // holding the port.
  const int fd = ::socket(storage.ss_family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = 0;
  if (port.protocol == Protocol::tcp) {
    // Like the core's own listener: connections in TIME_WAIT do not block it.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    // Saved before close(), which may overwrite errno.
    error = errno;
  } else if (port.protocol == Protocol::tcp && ::listen(fd, 1) != 0) {
    error = errno;
  }
  ::close(fd);
  return error;
}

// A `pid` of 0 marks an owner that could not be identified; Survey::blocked() relies on this.
PortConflict conflict_for(const RequiredPort& port, std::uint32_t pid, std::string name) {
  return {port.service, port.address.to_string(), std::string(protocol_name(port.protocol)), pid, std::move(name)};
}

// The node under `key` of a mapping, aliases followed.
const yaml::Node* lookup(const yaml::Document& document, const yaml::Node* mapping, std::string_view key) {
  // Accepting a null mapping lets lookups be chained: without a "dns" section, looking up "listen"
  // in it simply finds nothing.
  if (mapping == nullptr) return nullptr;
  const yaml::Node* value = mapping->get(key);
  if (value != nullptr && value->is_alias()) return document.resolve(*value);
  return value;
}

// A missing node or one that is not a boolean counts as false.
bool is_true(const yaml::Node* node) { return node != nullptr && node->as_bool() == true; }

std::optional<std::string_view> non_empty_string(const yaml::Node* node) {
  // A scalar of another type, such as a number, is treated as if the key were not set.
  if (node == nullptr || !node->is_scalar() || node->scalar_type() != yaml::ScalarType::String) return std::nullopt;
  if (node->scalar().empty()) return std::nullopt;
  return node->scalar();
}

Result<IpAddress> listener_host(const yaml::Document& config) {
  const yaml::Node* root = &config.root();
  if (!is_true(lookup(config, root, "allow-lan"))) return loopback();
  const yaml::Node* bind = lookup(config, root, "bind-address");
  if (bind == nullptr || bind->is_null() || (bind->is_scalar() && bind->scalar() == "*")) return unspecified_v4();
  auto ip = bind->is_scalar() ? parse_ip(bind->scalar()) : make_error("invalid IP address syntax");
  if (!ip) return make_error("invalid bind-address: " + ip.error().text);
  return ip;
}

struct Listener {
  std::string_view key;
  bool udp;
};

// `udp` marks listeners that need the same port number on both protocols: "mixed-port" 7890 yields
// a TCP and a UDP entry, "port" 7890 only a TCP one. The order here is the order of the required
// ports, and so of the reported conflicts.
constexpr Listener kListeners[] = {
    {"port", false}, {"socks-port", true}, {"mixed-port", true}, {"redir-port", false}, {"tproxy-port", true}};

constexpr std::string_view kControllers[] = {"external-controller", "external-controller-tls",
                                             "external-controller-grpc"};

std::string could_not_stop(const Owner& owner, std::string_view reason) {
  return "Could not stop " + owner.name + " (PID " + std::to_string(owner.pid) + "): " + std::string(reason) +
         ". Close it and retry, or contact support.";
}

std::string lsof_program() {
#ifdef __APPLE__
  return "/usr/sbin/lsof";
#else
  std::error_code unknown;
  // The error_code overload does not throw; a failed lookup counts as absent and the bare name is
  // used.
  return std::filesystem::exists("/usr/sbin/lsof", unknown) ? "/usr/sbin/lsof" : "lsof";
#endif
}

// What the first phase of both checks finds.
struct Survey {
  std::vector<PortConflict> conflicts;
  std::vector<Owner> candidates;  // identified owners, in conflict order

  // True as soon as one conflict has an unknown owner or one that is not a proxy core. prepare()
  // then kills nothing, since stopping the others would still leave a port taken.
  bool blocked() const {
    return std::any_of(conflicts.begin(), conflicts.end(),
                       [](const PortConflict& c) { return c.pid == 0 || !replaceable(c.process_name); });
  }
};

// Collects every conflict rather than stopping at the first, so the user sees the whole list. A
// process holding several sockets appears once for each. Only a bind error other than "in use"
// ends the survey early.
Result<Survey> survey(const std::vector<RequiredPort>& ports) {
  Survey found;
  for (const auto& port : ports) {
    auto state = available(port);
    if (!state) return state.error();
    if (*state == Availability::free) continue;
    auto owners = inspect(port);
    // An lsof failure and an empty owner list both fall through to the unknown-process entry
    // below.
    if (owners && !owners->empty()) {
      for (const auto& owner : *owners) {
        found.conflicts.push_back(conflict_for(port, owner.pid, owner.name));
        found.candidates.push_back(owner);
      }
      continue;
    }
    // available() reports only a state, so the port is bound once more to get an errno for the
    // message. The text is empty if the port has been released in the meantime.
    const int again = bind_error(port);
    const std::string bind_text = again == 0 ? "" : files::os_error_text(again);
    const std::string reason = owners ? "insufficient permission to identify the owner" : owners.error().text;
    found.conflicts.push_back(conflict_for(port, 0, "Unknown process (" + bind_text + "; " + reason + ")"));
  }
  return found;
}

// Forced termination of a leftover core, after checking it is still the process that was found.
Status stop_core(const Owner& owner) {
  // The name is read again because the process may have exited since the survey and its id been
  // given to another one.
  auto current = process_name(owner.pid);
  if (!current) return current.error();
  const bool ours = owner.pid == static_cast<std::uint32_t>(::getpid());
  // Ids 0 and 1 are refused: kill treats 0 as the caller's whole process group, and 1 is the init
  // process. The program's own id is refused too, whatever its executable is called.
  if (owner.pid < 2 || ours || *current != owner.name || !replaceable(*current)) {
    return make_error(std::string(kIdentityChanged));
  }
  auto killed = subprocess::run("kill", {"-KILL", std::to_string(owner.pid)});
  if (!killed) return killed.error();
  // kill ran but exited with a failure, for example for lack of permission; its error output
  // becomes the reason.
  if (!killed->succeeded()) return make_error(std::string(trim(killed->err)));
  return {};
}

// Returns nothing once a single pass finds every port free. `conflicts` is not refreshed here; it
// is attached to a failure as the caller found it.
std::optional<PortFailure> wait_until_free(const std::vector<RequiredPort>& ports,
                                           const std::vector<PortConflict>& conflicts) {
  const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
  for (;;) {
    bool all_free = true;
    for (const auto& port : ports) {
      auto state = available(port);
      // An error other than "in use" will not pass by waiting, so it is returned at once.
      if (!state) return PortFailure{state.error().text, conflicts};
      if (*state == Availability::occupied) all_free = false;
    }
    if (all_free) return std::nullopt;
    // Tested after a full pass, so the ports are checked at least once, and once more after the
    // last sleep.
    if (std::chrono::steady_clock::now() >= deadline) return PortFailure{std::string(kRemainOccupied), conflicts};
    std::this_thread::sleep_for(kReleasePoll);
  }
}

}  // namespace

bool IpAddress::unspecified() const {
  // Looking at all 16 bytes works for v4 too, because the 12 it does not use stay zero. The
  // defaulted comparison of addresses depends on the same rule.
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string IpAddress::to_string() const {
  // Large enough for the longest IPv6 text and its terminator, so IPv4 fits as well.
  char text[INET6_ADDRSTRLEN];
  ::inet_ntop(family == Family::v4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
  return text;
}

std::string SocketAddress::to_string() const {
  const std::string host = ip.to_string();
  const std::string port_text = std::to_string(port);
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  return ip.family == IpAddress::Family::v4 ? host + ":" + port_text : "[" + host + "]:" + port_text;
}

std::string_view protocol_name(Protocol protocol) { return protocol == Protocol::tcp ? "TCP" : "UDP"; }

Result<SocketAddress> parse_address(std::string_view text) {
  std::string normalized(text);
  if (normalized.starts_with(':')) {
    normalized.insert(0, "0.0.0.0");
  } else if (normalized.starts_with("localhost:")) {
    normalized.replace(0, std::string_view("localhost").size(), "127.0.0.1");
  }
  const auto invalid = [&] {
    return make_error("invalid listener address " + std::string(text) + ": invalid socket address syntax");
  };
  const std::string_view view = normalized;
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:9090"
  // splits into "[::1]" and "9090", and the brackets are then removed to leave "::1".
  const auto colon = view.rfind(':');
  if (colon == std::string_view::npos) return invalid();
  std::string_view host = view.substr(0, colon);
  const bool bracketed = host.starts_with('[') && host.ends_with(']');
  if (bracketed) host = host.substr(1, host.size() - 2);
  auto ip = parse_ip(host);
  const auto port = parse_decimal(view.substr(colon + 1), 65535);
  // IPv6 only in brackets, IPv4 never.
  if (!ip || !port || bracketed != (ip->family == IpAddress::Family::v6)) return invalid();
  return SocketAddress{*ip, static_cast<std::uint16_t>(*port)};
}

// Fails on the first invalid entry instead of skipping it. Duplicates are kept: two keys with the
// same port give two entries, each bound and released in turn.
Result<std::vector<RequiredPort>> required_ports(const yaml::Document& config) {
  auto host = listener_host(config);
  if (!host) return host.error();
  const yaml::Node* root = &config.root();
  std::vector<RequiredPort> ports;
  for (const auto& listener : kListeners) {
    const yaml::Node* node = lookup(config, root, listener.key);
    if (node == nullptr) continue;
    const auto value = node->as_int();
    // A key that is present but holds no integer is an error, unlike a missing key, which is
    // skipped.
    if (!value || *value < 0 || *value > 65535) {
      return make_error("invalid " + std::string(listener.key) + ": expected a port between 0 and 65535");
    }
    // Port 0 means the listener is switched off, so there is nothing to reserve.
    if (*value == 0) continue;
    const SocketAddress address{*host, static_cast<std::uint16_t>(*value)};
    ports.push_back({std::string(listener.key), address, Protocol::tcp});
    if (listener.udp) ports.push_back({std::string(listener.key), address, Protocol::udp});
  }
  for (const auto key : kControllers) {
    const auto text = non_empty_string(lookup(config, root, key));
    if (!text) continue;
    auto address = parse_address(*text);
    if (!address) return address.error();
    ports.push_back({std::string(key), *address, Protocol::tcp});
  }
  const yaml::Node* dns = lookup(config, root, "dns");
  const auto listen = non_empty_string(lookup(config, dns, "listen"));
  // Both "enable" and a non-empty "listen" are needed. A DNS server answers on UDP and TCP, hence
  // two entries for one address.
  if (is_true(lookup(config, dns, "enable")) && listen) {
    auto address = parse_address(*listen);
    if (!address) return address.error();
    ports.push_back({"dns.listen", *address, Protocol::tcp});
    ports.push_back({"dns.listen", *address, Protocol::udp});
  }
  return ports;
}

Result<Availability> available(const RequiredPort& port) {
  const int error = bind_error(port);
  if (error == 0) return Availability::free;
  // Only this errno means that another socket holds the port. Others, such as EACCES for a
  // privileged port, become errors, because stopping a process would not help.
  if (error == EADDRINUSE) return Availability::occupied;
  return make_error("Cannot bind " + std::string(protocol_name(port.protocol)) + " " + port.address.to_string() +
                    " (" + port.service + "): " + files::os_error_text(error));
}

std::vector<std::uint32_t> listening_pids(std::string_view lsof_output, const SocketAddress& address) {
  std::set<std::uint32_t> pids;
  std::optional<std::uint32_t> current;
  while (!lsof_output.empty()) {
    const auto end = lsof_output.find('\n');
    std::string_view line = lsof_output.substr(0, end);
    lsof_output.remove_prefix(end == std::string_view::npos ? lsof_output.size() : end + 1);
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('p')) {
      // An unreadable id clears `current`, so the names that follow are not credited to the
      // previous process.
      current = parse_decimal(line.substr(1), UINT32_MAX);
      continue;
    }
    if (!line.starts_with('n') || !current) continue;
    std::string_view name = line.substr(1);
    // A connected socket is shown as "local->remote"; only the local end matters.
    name = name.substr(0, name.find("->"));
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos) continue;
    // A port that does not parse gives an empty optional, which never equals a number, so the line
    // is skipped.
    if (parse_decimal(name.substr(colon + 1), 65535) != address.port) continue;
    std::string_view host = name.substr(0, colon);
    if (host.starts_with('[')) host.remove_prefix(1);
    if (host.ends_with(']')) host.remove_suffix(1);
    const auto ip = host == "*" ? Result<IpAddress>(unspecified_v4()) : parse_ip(host);
    // A socket on the wildcard address covers every local one, so it matches whatever host is
    // asked for; this holds for "::" as well as "*".
    if (ip && (ip->unspecified() || *ip == address.ip)) pids.insert(*current);
  }
  return {pids.begin(), pids.end()};
}

Result<std::vector<Owner>> inspect(const RequiredPort& port) {
  // "-n" and "-P" keep hosts and ports numeric, as listening_pids() can parse nothing else. "-a"
  // requires all conditions to hold together; without it lsof would join them with "or".
  std::vector<std::string> args{"-nP", "-a",
                                "-i" + std::string(protocol_name(port.protocol)) + ":" + std::to_string(port.address.port),
                                "-Fpn"};
  // UDP has no listening state to filter by.
  if (port.protocol == Protocol::tcp) args.emplace_back("-sTCP:LISTEN");
  auto output = subprocess::run(lsof_program(), args);
  if (!output) return make_error("inspect socket owners: " + output.error().text);
  // 1 only says that nothing matched.
  const auto code = output->termination.code;
  if (code != 0 && code != 1) return make_error("Could not inspect socket owners with lsof");
  std::vector<Owner> owners;
  for (const auto pid : listening_pids(output->out, port.address)) {
    auto name = process_name(pid);
    // One process that cannot be named fails the whole inspection, and survey() then reports the
    // port's owner as unknown.
    if (!name) return name.error();
    owners.push_back({pid, std::move(*name)});
  }
  return owners;
}

Result<std::string> process_name(std::uint32_t pid) {
  // The "=" after "comm" suppresses the header line, so the output is the name alone, or empty
  // when the process is gone.
  auto output = subprocess::run("ps", {"-p", std::to_string(pid), "-o", "comm="});
  if (!output) return make_error("inspect process " + std::to_string(pid) + ": " + output.error().text);
  const std::string name(trim(utf8::lossy(output->out)));
  if (name.empty()) return make_error("Process " + std::to_string(pid) + " is no longer inspectable");
  return name;
}

bool replaceable(std::string_view name) {
  // ps may report a full path, so only the part after the last separator is compared:
  // "/opt/bin/Mihomo-alpha" becomes "mihomo-alpha" and matches by prefix.
  const auto separator = name.find_last_of("/\\");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  const std::string lower = text::to_lower_ascii(name);
  return lower.starts_with("clash") || lower.starts_with("mihomo");
}

std::optional<PortFailure> prepare(const std::vector<RequiredPort>& ports) {
  auto found = survey(ports);
  if (!found) return PortFailure{found.error().text, {}};
  // Decided before anything is killed, so it is either all of the conflicting cores or none.
  if (found->blocked()) return PortFailure{std::string(kOccupied), found->conflicts};
  std::set<std::uint32_t> stopped;
  for (const auto& owner : found->candidates) {
    // A core holding both TCP and UDP 7890 is listed twice. A second stop_core() would no longer
    // find the process and would report a failure.
    if (!stopped.insert(owner.pid).second) continue;
    if (Status result = stop_core(owner); !result) {
      return PortFailure{could_not_stop(owner, result.error().text), found->conflicts};
    }
    logger().info("stopped conflicting proxy core {} (PID {})", owner.name, owner.pid);
  }
  // kill returns before the system has released the sockets, so success depends on binding every
  // port again.
  return wait_until_free(ports, found->conflicts);
}

std::optional<PortFailure> verify_available(const std::vector<RequiredPort>& ports) {
  auto found = survey(ports);
  if (!found) return PortFailure{found.error().text, {}};
  if (found->blocked()) return PortFailure{std::string(kOccupied), found->conflicts};
  // The blocked() test has passed, so any owner left is a proxy core. The text names the first
  // one, while the conflict list carries them all.
  if (!found->candidates.empty()) {
    return PortFailure{could_not_stop(found->candidates.front(), kClaimedAfterPreflight), found->conflicts};
  }
  return wait_until_free(ports, found->conflicts);
}

}  // namespace quorvel::clash_ports
