// Port preparation and orphan reaping against real sockets, real processes
// and the system's lsof, ps and kill. Fake tools on PATH stand in only for
// faults that cannot be caused otherwise.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clash_ports.h"
#include "core/clash_process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/subprocess.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using clash_ports::Availability;
using clash_ports::Protocol;
using clash_ports::RequiredPort;
using testing::eventually;
using testing::TempDir;

constexpr std::string_view kOccupied =
    "Required ports are occupied. Close the listed programs and retry, or contact support. No conflicting programs "
    "were stopped.";

// A port of this process, bound on loopback to a port the system picked.
class HeldSocket {
 public:
  // The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
  // back. The && chain skips listen for UDP and ends at the first failing call, which leaves that
  // call's errno for the message.
  explicit HeldSocket(Protocol protocol) : protocol_(protocol) {
    fd_ = ::socket(AF_INET, protocol == Protocol::tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       (protocol == Protocol::udp || ::listen(fd_, 4) == 0) &&
                       ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    EXPECT_TRUE(bound) << files::os_error_text(errno);
    port_ = ntohs(address.sin_port);
  }
  ~HeldSocket() { release(); }
  HeldSocket(const HeldSocket&) = delete;
  HeldSocket& operator=(const HeldSocket&) = delete;

  // Setting fd_ to -1 makes a second call, including the destructor's, do nothing. port_ is kept,
  // so a test can still ask about the number it has just given up.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port() const { return port_; }
  RequiredPort required(std::string service, const std::string& host = "127.0.0.1") const {
    return {std::move(service), *clash_ports::parse_address(host + ":" + std::to_string(port_)), protocol_};
  }

 private:
  Protocol protocol_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

RequiredPort tcp_port(std::string service, std::uint16_t port) {
  return {std::move(service), *clash_ports::parse_address("127.0.0.1:" + std::to_string(port)), Protocol::tcp};
}

// The kernel keeps at most 15 characters of the name and ends the file with a newline, which is
// cut off here.
std::string own_process_name() {
  auto comm = files::read_file("/proc/self/comm");
  EXPECT_TRUE(comm.ok());
  return comm ? comm->substr(0, comm->find('\n')) : "";
}

bool occupied(const RequiredPort& port) {
  auto state = clash_ports::available(port);
  return state && *state == Availability::occupied;
}

// Walks PATH entry by entry and returns the first executable match, or an empty path. For
// "/usr/bin:/bin", end is 8, so the first candidate lies in /usr/bin and nine characters are
// removed, leaving "/bin"; there end is npos, substr takes the rest and the loop finishes. PATH
// must be set.
std::filesystem::path find_program(const std::string& name) {
  std::string_view path = std::getenv("PATH");
  while (!path.empty()) {
    const auto end = path.find(':');
    const auto candidate = std::filesystem::path(path.substr(0, end)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
  }
  return {};
}

// Node under the executable name "mihomo": ps reports it as a proxy core.
std::filesystem::path core_lookalike(const std::filesystem::path& dir) {
  const auto node = find_program("node");
  EXPECT_FALSE(node.empty()) << "node is not on PATH";
  // The process takes its name from the path it was started by, not from the link's target, so
  // callers must run the returned path. create_symlink throws if the link exists, which allows one
  // call per directory.
  std::filesystem::create_symlink(node, dir / "mihomo");
  return dir / "mihomo";
}

// A leftover core holding a loopback TCP port.
struct ListeningCore {
  std::unique_ptr<subprocess::Child> child;
  RequiredPort port;

  // The script prints its port from the listen callback, so when the first line arrives the port
  // is already held. The timer ends the process with code 3 after 60 seconds if nothing stops it
  // sooner.
  explicit ListeningCore(const std::filesystem::path& executable, std::string service = "port") {
    auto spawned = subprocess::Child::spawn(
        executable.string(),
        {"-e", "const s = require('net').createServer().listen(0, '127.0.0.1', () => console.log(s.address().port));"
               "setTimeout(() => process.exit(3), 60000);"});
    EXPECT_TRUE(spawned.ok());
    child = std::move(*spawned);
    const auto first = child->next();
    EXPECT_EQ(first.kind, subprocess::Child::Event::Kind::line);
    port = tcp_port(std::move(service), static_cast<std::uint16_t>(std::stoi(first.line)));
  }

  std::uint32_t pid() const { return static_cast<std::uint32_t>(child->pid()); }
};

// Puts `dir` in front of PATH, or in place of it, for the life of the object.
class ScopedPath {
 public:
  // With replace, a program looked up on PATH is found only if the test wrote it; prepend shadows
  // single tools and leaves the others usable.
  enum class Mode { prepend, replace };
  // Copies the old value, since setenv may invalidate the pointer from getenv. The environment
  // belongs to the whole process, so nested objects must end in reverse order.
  ScopedPath(const std::filesystem::path& dir, Mode mode) : saved_(std::getenv("PATH")) {
    const std::string value = mode == Mode::replace ? dir.string() : dir.string() + ":" + saved_;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

void write_script(const std::filesystem::path& path, const std::string& body) {
  ASSERT_TRUE(files::write_atomic(path, "#!/bin/sh\n" + body, 0755).ok());
}

TEST(PortAvailability, TellsFreeOccupiedAndUnbindablePorts) {
  HeldSocket tcp(Protocol::tcp);
  HeldSocket udp(Protocol::udp);
  const auto same_port = [](const HeldSocket& held, Protocol protocol) {
    auto port = held.required("port");
    port.protocol = protocol;
    return port;
  };
  EXPECT_EQ(*clash_ports::available(tcp.required("port")), Availability::occupied);
  EXPECT_EQ(*clash_ports::available(tcp.required("port", "0.0.0.0")), Availability::occupied);
  EXPECT_EQ(*clash_ports::available(udp.required("socks-port")), Availability::occupied);
  EXPECT_EQ(*clash_ports::available(same_port(udp, Protocol::tcp)), Availability::free);
  tcp.release();
  EXPECT_EQ(*clash_ports::available(same_port(tcp, Protocol::tcp)), Availability::free);

  // The socket is released by now, so the failure comes from the address alone. Such a port counts
  // as neither free nor occupied, and the result is an error instead of an Availability.
  auto foreign = clash_ports::available(tcp.required("port", "192.0.2.1"));
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().text, "Cannot bind TCP 192.0.2.1:" + std::to_string(tcp.port()) +
                                      " (port): Cannot assign requested address");
}

TEST(ProcessName, NamesLiveProcessesOnly) {
  EXPECT_EQ(*clash_ports::process_name(static_cast<std::uint32_t>(::getpid())), own_process_name());

  auto ended = subprocess::Child::spawn("true", {});
  ASSERT_TRUE(ended.ok());
  const auto pid = static_cast<std::uint32_t>((*ended)->pid());
  while ((*ended)->next().kind != subprocess::Child::Event::Kind::end) {
  }
  auto gone = clash_ports::process_name(pid);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().text, "Process " + std::to_string(pid) + " is no longer inspectable");
}

TEST(PortOwners, InspectFindsTheListeningProcesses) {
  TempDir dir;
  ListeningCore core(core_lookalike(dir.path()));
  HeldSocket tcp(Protocol::tcp);
  HeldSocket udp(Protocol::udp);
  const auto self = static_cast<std::uint32_t>(::getpid());
  using Owners = std::vector<clash_ports::Owner>;
  EXPECT_EQ(*clash_ports::inspect(core.port), (Owners{{core.pid(), "mihomo"}}));
  EXPECT_EQ(*clash_ports::inspect(tcp.required("port")), (Owners{{self, own_process_name()}}));
  EXPECT_EQ(*clash_ports::inspect(udp.required("socks-port")), (Owners{{self, own_process_name()}}));
  tcp.release();
  EXPECT_EQ(*clash_ports::inspect(tcp.required("port")), Owners{});
}

TEST(PreparePorts, AnyOtherOwnerBlocksTheStartAndNothingIsStopped) {
  TempDir dir;
  ListeningCore core(core_lookalike(dir.path()), "socks-port");
  HeldSocket own(Protocol::tcp);
  // The order counts: conflicts are expected in the order of the ports. The lookalike core would
  // be stopped if it were the only owner, but this process holds the other port, so prepare must
  // leave both alone.
  const std::vector<RequiredPort> ports{own.required("port"), core.port};
  const std::vector<PortConflict> expected{
      {"port", "127.0.0.1:" + std::to_string(own.port()), "TCP", static_cast<std::uint32_t>(::getpid()),
       own_process_name()},
      {"socks-port", core.port.address.to_string(), "TCP", core.pid(), "mihomo"}};
  // Both functions must give the same answer. The occupied check at the end of the first round
  // also shows that the core survived prepare, which the second round needs.
  for (const auto& check : {clash_ports::prepare, clash_ports::verify_available}) {
    const auto failure = check(ports);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->text, kOccupied);
    ASSERT_EQ(failure->conflicts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(to_json(failure->conflicts[i]), to_json(expected[i]));
    }
    EXPECT_TRUE(occupied(core.port)) << "the core must still be running";
  }
}

TEST(PreparePorts, StaleCoreIsStoppedOnTheFirstAttemptOnly) {
  TempDir dir;
  ListeningCore core(core_lookalike(dir.path()));
  const std::vector<RequiredPort> ports{core.port};
  const auto conflict = to_json(PortConflict{"port", core.port.address.to_string(), "TCP", core.pid(), "mihomo"});

  // Runs before prepare, while the core still holds its port: the same conflict that prepare
  // resolves must here be reported with the process left running.
  const auto later = clash_ports::verify_available(ports);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->text, "Could not stop mihomo (PID " + std::to_string(core.pid()) +
                             "): A new process claimed this port after startup preflight; it was not stopped. Close "
                             "it and retry, or contact support.");
  ASSERT_EQ(later->conflicts.size(), 1u);
  EXPECT_EQ(to_json(later->conflicts[0]), conflict);
  EXPECT_TRUE(occupied(core.port)) << "a later attempt never stops anything";

  const auto first = clash_ports::prepare(ports);
  // The message is evaluated only if the check fails, so first->text is not read from an empty
  // optional.
  EXPECT_FALSE(first.has_value()) << first->text;
  // The core's single output line was consumed when it was constructed, so the next event is its
  // end. Death by SIGKILL also tells it from the script's own exit with code 3.
  const auto ended = core.child->next();
  ASSERT_EQ(ended.kind, subprocess::Child::Event::Kind::exited);
  EXPECT_EQ(ended.termination.signal, SIGKILL);
  EXPECT_FALSE(occupied(core.port));
  EXPECT_FALSE(clash_ports::verify_available(ports).has_value());
}

TEST(PreparePorts, FreePortsPassAndBindErrorsEndTheCheck) {
  HeldSocket released(Protocol::tcp);
  released.release();
  // Two services share one free number and still pass, so duplicates within the list are not
  // reported as conflicts.
  const std::vector<RequiredPort> free{released.required("port"), released.required("external-controller")};
  EXPECT_FALSE(clash_ports::prepare(free).has_value());
  EXPECT_FALSE(clash_ports::verify_available(free).has_value());

  const auto failure = clash_ports::prepare({released.required("port", "192.0.2.1")});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->text, "Cannot bind TCP 192.0.2.1:" + std::to_string(released.port()) +
                               " (port): Cannot assign requested address");
  EXPECT_TRUE(failure->conflicts.empty());
}

struct UnknownOwnerCase {
  std::string_view name;
  std::optional<std::string> lsof_script;  // none: lsof cannot be run
  std::string_view reason;
};

void PrintTo(const UnknownOwnerCase& c, std::ostream* out) { *out << c.name; }

class UnidentifiedOwner : public ::testing::TestWithParam<UnknownOwnerCase> {};

TEST_P(UnidentifiedOwner, IsAConflictWithPidZero) {
  if (std::filesystem::exists("/usr/sbin/lsof")) GTEST_SKIP() << "lsof is taken from /usr/sbin, not from PATH";
  TempDir tools;
  if (GetParam().lsof_script) write_script(tools.path() / "lsof", *GetParam().lsof_script);
  HeldSocket held(Protocol::tcp);
  // Declared last, so PATH is restored before the tools directory is removed.
  const ScopedPath path(tools.path(), ScopedPath::Mode::replace);
  const auto failure = clash_ports::prepare({held.required("mixed-port")});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->text, kOccupied);
  ASSERT_EQ(failure->conflicts.size(), 1u);
  EXPECT_EQ(failure->conflicts[0].pid, 0u);
  EXPECT_EQ(failure->conflicts[0].process_name, "Unknown process (Address already in use; " +
                                                    std::string(GetParam().reason) + ")");
}

// Exit code 1 without output is taken as an owner that may not be seen, because bind has already
// shown that the port is in use; code 2 is a failure of lsof itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnidentifiedOwner,
    ::testing::Values(
        UnknownOwnerCase{"NothingListed", "exit 1\n", "insufficient permission to identify the owner"},
        UnknownOwnerCase{"LsofFailed", "exit 2\n", "Could not inspect socket owners with lsof"},
        UnknownOwnerCase{"LsofMissing", std::nullopt, "inspect socket owners: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreparePorts, KillFailureIsReportedWithItsReason) {
  TempDir dir;
  ListeningCore core(core_lookalike(dir.path()));
  // $2 is the pid, as kill is called with the signal first. The expected text holds this stderr
  // line without its newline, so the tool's own reason reaches the user.
  write_script(dir.path() / "kill", "echo \"kill: ($2): Operation not permitted\" >&2\nexit 1\n");
  const ScopedPath path(dir.path(), ScopedPath::Mode::prepend);
  const auto failure = clash_ports::prepare({core.port});
  ASSERT_TRUE(failure.has_value());
  const std::string pid = std::to_string(core.pid());
  EXPECT_EQ(failure->text, "Could not stop mihomo (PID " + pid + "): kill: (" + pid +
                               "): Operation not permitted. Close it and retry, or contact support.");
  EXPECT_EQ(failure->conflicts.size(), 1u);
  EXPECT_TRUE(occupied(core.port));
}

// JavaScript for a process that shows `command` as its command line, writes
// its pid to `pid_file` and, on TERM, "TERM" to `marker`.
std::string core_impostor_script(const std::string& command, const std::filesystem::path& pid_file,
                                 const std::filesystem::path& marker) {
  // A JSON string also serves as a JavaScript literal, so spaces, quotes and backslashes in paths
  // survive.
  const auto quote = [](const std::string& text) { return nlohmann::json(text).dump(); };
  // The pid file is written after the title and the TERM handler are set. Its appearance therefore
  // tells the test that the process can be found by its command line and will record the signal.
  return "const fs = require('fs');"
         "process.title = " + quote(command) + ";"
         "process.on('SIGTERM', () => { fs.writeFileSync(" + quote(marker.string()) + ", 'TERM'); process.exit(0); });"
         "fs.writeFileSync(" + quote(pid_file.string()) + ", String(process.pid));"
         "setTimeout(() => process.exit(3), 60000);";
}

// An empty file counts as missing, because a poll may catch it after it was created and before its
// text was written.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

// ps may pad the number with spaces. For four spaces, a 1 and a newline, first is 4 and the
// newline is at 5, so substr(4, 1) gives "1". The result is empty if ps cannot run or prints
// nothing for the pid.
std::string parent_of(pid_t pid) {
  auto ps = subprocess::run("ps", {"-o", "ppid=", "-p", std::to_string(pid)});
  if (!ps) return {};
  const auto first = ps->out.find_first_not_of(' ');
  return first == std::string::npos ? "" : ps->out.substr(first, ps->out.find_first_of(" \n", first) - first);
}

bool shows_command(pid_t pid, const std::string& command) {
  auto args = subprocess::run("ps", {"-o", "args=", "-p", std::to_string(pid)});
  return args && args->out.find(command) != std::string::npos;
}

// Ends the orphan if a failed check left it running; a pid that has been
// reused by now no longer shows the command and is left alone.
struct OrphanGuard {
  pid_t pid;
  std::string command;
  ~OrphanGuard() {
    if (shows_command(pid, command)) ::kill(pid, SIGKILL);
  }
};

TEST(ReapOrphans, TerminatesAnOrphanedCoreAndSparesASupervisedOne) {
  TempDir dir;
  const auto executable = core_lookalike(dir.path());
  // The space in this name means that the command line cannot be split into its arguments at
  // spaces; the match must still work.
  const std::string data_dir = (dir.path() / "Application Support").string();
  const std::string config = data_dir + "/clash-configs/config.yaml";
  const std::string command = executable.string() + " -d " + data_dir + " -f " + config;

  // Started in the background by a shell that exits at once: the first process adopts it.
  const auto orphan_pid_file = dir.path() / "orphan.pid";
  const auto orphan_marker = dir.path() / "orphan.term";
  // The shell receives the path and the script as $0 and $1, so neither needs shell quoting. The
  // redirections detach the background process from the output that run() collects, which it would
  // otherwise hold open.
  auto launched = subprocess::run("sh", {"-c", "\"$0\" -e \"$1\" </dev/null >/dev/null 2>&1 &", executable.string(),
                                         core_impostor_script(command, orphan_pid_file, orphan_marker)});
  ASSERT_TRUE(launched.ok() && launched->succeeded());
  ASSERT_TRUE(eventually([&] { return read_text(orphan_pid_file).has_value(); }));
  const pid_t orphan = std::stoi(*read_text(orphan_pid_file));
  // Created as soon as the pid is known, because a skip or a failed ASSERT below returns early and
  // the destructor then still ends the orphan.
  const OrphanGuard guard{orphan, command};
  if (parent_of(orphan) != "1") GTEST_SKIP() << "orphans are adopted by a subreaper here, not by process 1";

  const auto supervised_pid_file = dir.path() / "supervised.pid";
  const auto supervised_marker = dir.path() / "supervised.term";
  auto supervised = subprocess::Child::spawn(
      executable.string(), {"-e", core_impostor_script(command, supervised_pid_file, supervised_marker)});
  ASSERT_TRUE(supervised.ok());
  ASSERT_TRUE(eventually([&] { return read_text(supervised_pid_file).has_value(); }));

  auto reaped = clash_process::reap_orphans(data_dir, config);
  ASSERT_TRUE(reaped.ok()) << reaped.error().text;
  EXPECT_TRUE(*reaped);
  ASSERT_TRUE(eventually([&] { return read_text(orphan_marker).has_value(); }));
  EXPECT_EQ(read_text(orphan_marker), "TERM");
  EXPECT_FALSE(read_text(supervised_marker).has_value());

  // The marker is written before the process exits. The second pass must wait until ps no longer
  // lists the command, or it could find the same orphan again.
  ASSERT_TRUE(eventually([&] { return !shows_command(orphan, command); }));
  auto again = clash_process::reap_orphans(data_dir, config);
  ASSERT_TRUE(again.ok()) << again.error().text;
  EXPECT_FALSE(*again);
}

struct ReapCase {
  std::string_view name;
  std::optional<std::string> ps_listing;  // none: ps cannot be run
  int ps_exit;
  std::optional<int> kill_exit;  // none: kill cannot be run
  std::string_view outcome;      // "true", "false" or the error text
  std::string_view kills;        // arguments kill received, one call per line
};

void PrintTo(const ReapCase& c, std::ostream* out) { *out << c.name; }

class ReapOrphansWithFakeTools : public ::testing::TestWithParam<ReapCase> {};

constexpr std::string_view kDataDir = "/home/ann/.local/share/com.quorvel.desktop";
constexpr std::string_view kConfig = "/home/ann/.local/share/com.quorvel.desktop/clash-configs/config.yaml";

// One line in the order parent pid, pid, command line. Parent 1 marks an orphan; a core under
// parent 812 is expected to be spared.
std::string listing_line(std::string_view ppid, std::string_view pid) {
  return std::string(ppid) + " " + std::string(pid) + " /opt/quorvel/mihomo -d " + std::string(kDataDir) + " -f " +
         std::string(kConfig) + "\n";
}

TEST_P(ReapOrphansWithFakeTools, StopAtTheFirstFailure) {
  const auto& c = GetParam();
  TempDir tools;
  const auto log = tools.path() / "kill.log";
  if (c.ps_listing) write_script(tools.path() / "ps", "printf '%s' '" + *c.ps_listing + "'\nexit " + std::to_string(c.ps_exit) + "\n");
  // Appends the arguments of each call as a line, which records both the order of the calls and
  // where they stopped.
  if (c.kill_exit) write_script(tools.path() / "kill", "echo \"$@\" >> '" + log.string() + "'\nexit " + std::to_string(*c.kill_exit) + "\n");
  // The scripts still run with PATH replaced, because /bin/sh is named in full and echo, printf
  // and exit are shell builtins.
  const ScopedPath path(tools.path(), ScopedPath::Mode::replace);
  const auto reaped = clash_process::reap_orphans(kDataDir, kConfig);
  EXPECT_EQ(reaped ? (*reaped ? "true" : "false") : reaped.error().text, c.outcome);
  EXPECT_EQ(read_text(log).value_or(""), c.kills);
}

// The supervised core stands between the orphans, so the pass must skip it and go on to 4002.
const std::string kTwoOrphans = listing_line("1", "4001") + listing_line("812", "4003") + listing_line("1", "4002");

// A kill that exits with 1 at 4001 ends the pass, so 4002 is not tried. PsFails prints a usable
// listing but exits with 1, and the listing must then be ignored. A tool that cannot be started
// gives the system's error text instead of the fixed message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReapOrphansWithFakeTools,
    ::testing::Values(
        ReapCase{"StopsEveryOrphan", kTwoOrphans, 0, 0, "true", "-TERM 4001\n-TERM 4002\n"},
        ReapCase{"FirstKillFailureEndsIt", kTwoOrphans, 0, 1, "could not stop orphaned mihomo (PID 4001)",
                 "-TERM 4001\n"},
        ReapCase{"NoOrphan", listing_line("812", "4003"), 0, 0, "false", ""},
        ReapCase{"PsFails", kTwoOrphans, 1, 0, "could not inspect orphaned mihomo processes", ""},
        ReapCase{"PsMissing", std::nullopt, 0, 0, "inspect orphaned mihomo: No such file or directory", ""},
        ReapCase{"KillMissing", kTwoOrphans, 0, std::nullopt, "stop orphaned mihomo: No such file or directory", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
