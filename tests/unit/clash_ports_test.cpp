/*
 * Checks how listeners are derived from a YAML configuration and matched against running
 * processes. required_ports turns the parsed document into service, protocol and address entries,
 * listening_pids finds which pids in lsof output hold a given address, and replaceable judges a
 * process by its executable name. parse_address is tested by itself and also supplies the
 * addresses for the pid lookups. describe_ports flattens success and failure into one list of
 * strings, so a table row can expect either in the same form.
 */
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/clash_ports.h"

namespace quorvel::clash_ports {
namespace {

// "service PROTOCOL address" per port, or the error text.
std::vector<std::string> describe_ports(std::string_view yaml_text) {
  auto document = yaml::parse(yaml_text);
  // The "yaml: " prefix keeps a document that does not parse apart from one that required_ports
  // refuses, since both come back as a list with a single string.
  if (!document) return {"yaml: " + document.error().text};
  auto ports = required_ports(*document);
  if (!ports) return {ports.error().text};
  std::vector<std::string> out;
  for (const auto& port : *ports) {
    out.push_back(port.service + " " + std::string(protocol_name(port.protocol)) + " " + port.address.to_string());
  }
  return out;
}

// An empty `expected` means the document is valid but declares no listener; a refused document has
// one entry holding the error text.
struct PortsCase {
  std::string_view name;
  std::string_view yaml;
  std::vector<std::string> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PortsCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const PortsCase& c, std::ostream* out) { *out << c.name; }

class RequiredPorts : public ::testing::TestWithParam<PortsCase> {};

TEST_P(RequiredPorts, FollowTheConfiguration) {
  // Whole vectors are compared, so a missing entry, an extra one or a changed order fails the row.
  EXPECT_EQ(describe_ports(GetParam().yaml), GetParam().expected);
}

// The rows fix these rules: socks, mixed, tproxy and dns listeners need TCP and UDP, while port,
// redir and the controllers need TCP alone. bind-address matters just when allow-lan is the
// boolean true; a quoted 'true' leaves the listener on 127.0.0.1. Port 0 declares nothing, whereas
// 70000, -1, 1.5 and a quoted number are errors. The lambda at the end uses each row's name as the
// test name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequiredPorts,
    ::testing::Values(
        PortsCase{"WrittenByTheProgram",
                  "port: 4780\nsocks-port: 4781\nallow-lan: false\nmode: direct\n"
                  "external-controller: 127.0.0.1:4788\nsecret: abc\n",
                  {"port TCP 127.0.0.1:4780", "socks-port TCP 127.0.0.1:4781", "socks-port UDP 127.0.0.1:4781",
                   "external-controller TCP 127.0.0.1:4788"}},
        PortsCase{"ListenersInFixedOrderWhateverTheFileOrder",
                  "tproxy-port: 5\nredir-port: 4\nmixed-port: 3\nsocks-port: 2\nport: 1\n",
                  {"port TCP 127.0.0.1:1", "socks-port TCP 127.0.0.1:2", "socks-port UDP 127.0.0.1:2",
                   "mixed-port TCP 127.0.0.1:3", "mixed-port UDP 127.0.0.1:3", "redir-port TCP 127.0.0.1:4",
                   "tproxy-port TCP 127.0.0.1:5", "tproxy-port UDP 127.0.0.1:5"}},
        PortsCase{"AllowLanWithoutBindAddressMeansEveryInterface", "allow-lan: true\nport: 4780\n",
                  {"port TCP 0.0.0.0:4780"}},
        PortsCase{"StarBindAddress", "allow-lan: true\nbind-address: '*'\nport: 4780\n", {"port TCP 0.0.0.0:4780"}},
        PortsCase{"Ipv6BindAddress", "allow-lan: true\nbind-address: '::1'\nmixed-port: 7890\n",
                  {"mixed-port TCP [::1]:7890", "mixed-port UDP [::1]:7890"}},
        PortsCase{"BindAddressCountsOnlyWithAllowLan", "allow-lan: false\nbind-address: 10.0.0.1\nport: 1\n",
                  {"port TCP 127.0.0.1:1"}},
        PortsCase{"AllowLanMustBeABoolean", "allow-lan: 'true'\nport: 1\n", {"port TCP 127.0.0.1:1"}},
        PortsCase{"BadBindAddress", "allow-lan: true\nbind-address: lan\nport: 1\n",
                  {"invalid bind-address: invalid IP address syntax"}},
        PortsCase{"ZeroDeclaresNoListener", "port: 0\nsocks-port: 0\n", {}},
        PortsCase{"PortAboveRange", "port: 70000\n", {"invalid port: expected a port between 0 and 65535"}},
        PortsCase{"NegativePort", "redir-port: -1\n", {"invalid redir-port: expected a port between 0 and 65535"}},
        PortsCase{"QuotedPortIsNoNumber", "socks-port: '4781'\n",
                  {"invalid socks-port: expected a port between 0 and 65535"}},
        PortsCase{"FractionalPort", "mixed-port: 1.5\n", {"invalid mixed-port: expected a port between 0 and 65535"}},
        PortsCase{"CustomTagIsIgnored", "port: !listener 4780\n", {"port TCP 127.0.0.1:4780"}},
        PortsCase{"AliasIsFollowed", "base: &p 4780\nport: *p\n", {"port TCP 127.0.0.1:4780"}},
        PortsCase{"ControllerShorthands",
                  "external-controller: ':9090'\nexternal-controller-tls: localhost:9443\n"
                  "external-controller-grpc: '[::1]:9444'\n",
                  {"external-controller TCP 0.0.0.0:9090", "external-controller-tls TCP 127.0.0.1:9443",
                   "external-controller-grpc TCP [::1]:9444"}},
        PortsCase{"EmptyOrNonTextControllerIsSkipped", "external-controller: ''\nexternal-controller-tls: 9090\n", {}},
        PortsCase{"BadController", "external-controller: controller.local:9090\n",
                  {"invalid listener address controller.local:9090: invalid socket address syntax"}},
        PortsCase{"DnsListenerOnlyWhenEnabled", "dns:\n  enable: true\n  listen: 0.0.0.0:1053\n",
                  {"dns.listen TCP 0.0.0.0:1053", "dns.listen UDP 0.0.0.0:1053"}},
        PortsCase{"DisabledDns", "dns:\n  enable: false\n  listen: 0.0.0.0:1053\n", {}},
        PortsCase{"DnsWithoutListen", "dns:\n  enable: true\n  listen: ''\n", {}},
        PortsCase{"BadDnsListen", "dns: {enable: true, listen: '53'}\n",
                  {"invalid listener address 53: invalid socket address syntax"}},
        PortsCase{"EmptyDocument", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddressCase {
  std::string_view text;
  std::string_view expected;  // the address as text, or the error
};

// These rows have no name of their own and are registered without a name generator, so the input
// text is what tells a failing row apart.
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.text; }

class ParseAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParseAddress, AcceptsSocketAddressesAndShorthands) {
  auto address = parse_address(GetParam().text);
  EXPECT_EQ(address ? address->to_string() : address.error().text, GetParam().expected);
}

// Port 65535 is the last one accepted and 65536 is refused. Port 0 is a valid address here,
// although "port: 0" in a configuration declares no listener. IPv6 needs brackets and IPv4 must
// not have them; a sign before the port, a leading zero in an octet and an upper-case LOCALHOST
// are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAddress,
    ::testing::Values(AddressCase{"127.0.0.1:4788", "127.0.0.1:4788"}, AddressCase{":9090", "0.0.0.0:9090"},
                      AddressCase{"localhost:9090", "127.0.0.1:9090"}, AddressCase{"[::1]:53", "[::1]:53"},
                      AddressCase{"[::]:0", "[::]:0"}, AddressCase{"10.1.2.3:65535", "10.1.2.3:65535"},
                      AddressCase{"::1:53", "invalid listener address ::1:53: invalid socket address syntax"},
                      AddressCase{"[10.0.0.1]:53", "invalid listener address [10.0.0.1]:53: invalid socket address syntax"},
                      AddressCase{"localhost", "invalid listener address localhost: invalid socket address syntax"},
                      AddressCase{"127.0.0.1:65536", "invalid listener address 127.0.0.1:65536: invalid socket address syntax"},
                      AddressCase{"127.0.0.1:", "invalid listener address 127.0.0.1:: invalid socket address syntax"},
                      AddressCase{"127.0.0.1:+80", "invalid listener address 127.0.0.1:+80: invalid socket address syntax"},
                      AddressCase{"127.0.0.01:80", "invalid listener address 127.0.0.01:80: invalid socket address syntax"},
                      AddressCase{"LOCALHOST:80", "invalid listener address LOCALHOST:80: invalid socket address syntax"}));

// The last path component decides, after either kind of slash and in any letter case:
// "C:\Tools\MiHoMo.exe" counts, but "/opt/mihomo/bin/node" does not, as the core's name is just a
// directory there. The whole name must match, so "verge-mihomo" is no core.
TEST(Replaceable, OnlyProxyCoresByExecutableName) {
  const std::pair<std::string_view, bool> cases[] = {
      {"mihomo", true},
      {"/Applications/Quorvel.app/Contents/MacOS/mihomo", true},
      {"Clash Verge", true},
      {"clash-meta", true},
      {"C:\\Tools\\MiHoMo.exe", true},
      {"/opt/mihomo/bin/node", false},
      {"verge-mihomo", false},
      {"nginx", false},
      {"integration_tes", false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(replaceable(name), expected) << name;
}

// What "lsof -nP -a -iTCP:4780 -Fpn" prints, with the variants it produces on Linux and macOS.
constexpr std::string_view kLsofOutput =
    "p812\n"
    "f6\n"
    "n*:4780\n"
    "p90\n"
    "f7\n"
    "n127.0.0.1:4780\n"
    "p1200\n"
    "n127.0.0.1:4781\n"
    "p77\n"
    "n[::]:4780\n"
    "p78\n"
    "n[::1]:4780\n"
    "p55\n"
    "n10.0.0.2:4780\n"
    "p56\n"
    "nlocalhost:4780\n"
    "p57\n"
    "n127.0.0.1:51000->127.0.0.1:4780\n"
    "p58\r\n"
    "n127.0.0.1:4780->127.0.0.1:51000\r\n"
    "p90\n"
    "n127.0.0.1:4780\n"
    "pbad\n"
    "n127.0.0.1:4780\n"
    "p59\n"
    "n127.0.0.1\n";

TEST(ListeningPids, CountSocketsOnTheRequiredHostOrAnyAddress) {
  const std::pair<std::string_view, std::vector<std::uint32_t>> cases[] = {
      {"127.0.0.1:4780", {58, 77, 90, 812}},
      {"[::1]:4780", {77, 78, 812}},
      {"0.0.0.0:4780", {77, 812}},
      {"10.0.0.2:4780", {55, 77, 812}},
      {"127.0.0.1:4781", {1200}},
      {"127.0.0.1:9", {}},
  };
  for (const auto& [address, expected] : cases) {
    // The result of parse_address is dereferenced unchecked, so each address in the table must be
    // one it accepts.
    EXPECT_EQ(listening_pids(kLsofOutput, *parse_address(address)), expected) << address;
  }
  EXPECT_TRUE(listening_pids("", *parse_address("127.0.0.1:4780")).empty());
}

}  // namespace
}  // namespace quorvel::clash_ports
