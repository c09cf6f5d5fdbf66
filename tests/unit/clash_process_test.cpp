/*
 * Checks how find_orphans picks, from a ps listing, the pids of cores whose parent is process 1
 * and whose command line names exactly the given data directory and configuration. ps_line and
 * tail build the listing text, so a row changes one detail of a matching line and shows whether it
 * still matches. The last test joins several lines to check filtering and order together.
 */
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/clash_process.h"

namespace quorvel::clash_process {
namespace {

// The blank in "Application Support" matters: ps prints arguments without quotes, so the command
// cannot simply be split at blanks to recover this path.
constexpr std::string_view kDataDir = "/Users/ann/Library/Application Support/com.quorvel.desktop";
constexpr std::string_view kConfig = "/Users/ann/Library/Application Support/com.quorvel.desktop/clash-configs/config.yaml";

// One line of "ps -x -o ppid= -o pid= -o args=" output.
std::string ps_line(std::string_view ppid, std::string_view pid, std::string_view command) {
  // The two leading blanks imitate the padding ps puts before right-aligned numbers: "1", "4242"
  // and "mihomo" give "  1 4242 mihomo".
  return "  " + std::string(ppid) + " " + std::string(pid) + " " + std::string(command);
}

// Both paths go in unquoted, and the option order is part of what must match.
std::string tail() { return " -d " + std::string(kDataDir) + " -f " + std::string(kConfig); }

struct OrphanCase {
  std::string_view name;
  std::string line;
  std::vector<std::uint32_t> expected;
};

void PrintTo(const OrphanCase& c, std::ostream* out) { *out << c.name; }

class FindOrphans : public ::testing::TestWithParam<OrphanCase> {};

TEST_P(FindOrphans, MatchesOnlyOrphanedCoresOfThisDataDirectoryAndConfiguration) {
  // The listing line is added to the failure message because the row's name alone does not show
  // which text was refused.
  EXPECT_EQ(find_orphans(GetParam().line, kDataDir, kConfig), GetParam().expected) << GetParam().line;
}

const std::string kCore = "/Applications/Quorvel.app/Contents/MacOS/mihomo";

// The parent field must read exactly "1", so "01" is refused, while a plus sign before the pid is
// accepted. Pids 0 and 1, negative numbers and 4294967296, one more than 32 bits can hold, never
// match. The executable name must be the whole last component, and nothing may stand between it
// and "-d" or after the configuration path.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindOrphans,
    ::testing::Values(
        OrphanCase{"Orphan", ps_line("1", "4242", kCore + tail()), {4242}},
        OrphanCase{"BareExecutableName", ps_line("1", "4242", "mihomo" + tail()), {4242}},
        OrphanCase{"QuotedExecutable", ps_line("1", "4242", "\"/opt/Quorvel Desktop/mihomo\"" + tail()), {4242}},
        OrphanCase{"WindowsExecutableName", ps_line("1", "4242", "/mnt/c/bin/mihomo.exe" + tail()), {4242}},
        OrphanCase{"PlusSignedPid", ps_line("1", "+4242", kCore + tail()), {4242}},
        OrphanCase{"CarriageReturnAndTabs", "\t1\t4242\t" + kCore + tail() + "\r", {4242}},
        OrphanCase{"SupervisedByARunningParent", ps_line("4021", "4242", kCore + tail()), {}},
        OrphanCase{"ParentMustBeExactlyOne", ps_line("01", "4242", kCore + tail()), {}},
        OrphanCase{"OtherDataDirectory", ps_line("1", "4242", kCore + " -d /tmp/other -f " + std::string(kConfig)), {}},
        OrphanCase{"OtherConfiguration",
                   ps_line("1", "4242", kCore + " -d " + std::string(kDataDir) + " -f /tmp/other.yaml"), {}},
        OrphanCase{"DifferentLetterCase",
                   ps_line("1", "4242", kCore + " -d /users/ann/library/application support/com.quorvel.desktop -f " +
                                            std::string(kConfig)),
                   {}},
        OrphanCase{"ExtraArgumentsAfterTheConfiguration", ps_line("1", "4242", kCore + tail() + " -t"), {}},
        OrphanCase{"NameOnlyBeginsWithMihomo", ps_line("1", "4242", "/usr/local/bin/mihomo-alpha" + tail()), {}},
        OrphanCase{"OtherProgram", ps_line("1", "4242", "/usr/bin/clash" + tail()), {}},
        OrphanCase{"OptionsBeforeTheTail", ps_line("1", "4242", kCore + " -t" + tail()), {}},
        OrphanCase{"PidZero", ps_line("1", "0", kCore + tail()), {}},
        OrphanCase{"PidOne", ps_line("1", "1", kCore + tail()), {}},
        OrphanCase{"NegativePid", ps_line("1", "-5", kCore + tail()), {}},
        OrphanCase{"NonNumericPid", ps_line("1", "abc", kCore + tail()), {}},
        OrphanCase{"PidBeyond32Bits", ps_line("1", "4294967296", kCore + tail()), {}},
        OrphanCase{"NoCommand", ps_line("1", "4242", ""), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Of the four processes, 77 is another program and 901 has 900 as its parent, so neither is an
// orphaned core. The rest stay as listed, 900 before 12, which a sorted result would reverse.
TEST(FindOrphansListing, KeepsListingOrder) {
  const std::string listing = ps_line("1", "900", kCore + tail()) + "\n" + ps_line("1", "77", "/sbin/launchd") + "\n" +
                              ps_line("1", "12", kCore + tail()) + "\n" + ps_line("900", "901", kCore + tail()) + "\n";
  EXPECT_EQ(find_orphans(listing, kDataDir, kConfig), (std::vector<std::uint32_t>{900, 12}));
}

}  // namespace
}  // namespace quorvel::clash_process
