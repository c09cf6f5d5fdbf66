/*
 * Starts real programs in two ways: run waits and returns both output streams together, while
 * Child hands out lines and then the termination as events. The tests need sh, printf and sleep on
 * the PATH. Exit codes and signals are checked apart, as a process ends by one or the other.
 */
#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/subprocess.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Kind = subprocess::Child::Event::Kind;

TEST(Subprocess, RunPassesArgumentsVerbatimAndCollectsBothStreams) {
  // An argument with shell syntax must reach the program untouched.
  auto output = subprocess::run("sh", {"-c", "printf '%s' \"$1\"; echo err >&2; exit 3", "sh", "a b; $(rm -rf /)"});
  ASSERT_TRUE(output.ok()) << output.error().text;
  EXPECT_EQ(output->out, "a b; $(rm -rf /)");
  EXPECT_EQ(output->err, "err\n");
  EXPECT_EQ(output->termination.code, 3);
  EXPECT_FALSE(output->succeeded());
}

TEST(Subprocess, RunReportsMissingProgramsAndTimeouts) {
  auto missing = subprocess::run("/nonexistent/program", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "No such file or directory");

  auto slow = subprocess::run("sleep", {"5"}, 100ms);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().text, "timed out after 100 ms");
}

TEST(Subprocess, ChildStreamsLinesThenItsTermination) {
  auto child = subprocess::Child::spawn("sh", {"-c", "echo one; echo two >&2; printf 'tail'; exit 7"});
  ASSERT_TRUE(child.ok());
  // The two streams are separate pipes, so the order between them is not fixed. The last piece has
  // no newline and still counts as a line.
  std::vector<std::string> lines;
  subprocess::Child::Event event;
  while ((event = (*child)->next()).kind == Kind::line) lines.push_back(event.line);
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre("one", "two", "tail"));
  ASSERT_EQ(event.kind, Kind::exited);
  EXPECT_EQ(event.termination.code, 7);
  // The termination is delivered once; asking again gives end.
  EXPECT_EQ((*child)->next().kind, Kind::end);
}

TEST(Subprocess, KillEndsAChildWithASignal) {
  auto child = subprocess::Child::spawn("sleep", {"30"});
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE((*child)->kill().ok());
  const auto event = (*child)->next();
  ASSERT_EQ(event.kind, Kind::exited);
  // A child ended by a signal has no exit code, so code stays empty.
  EXPECT_EQ(event.termination.signal, SIGKILL);
  EXPECT_FALSE(event.termination.code.has_value());
  EXPECT_TRUE((*child)->kill().ok()) << "killing an ended child is harmless";
}

}  // namespace
}  // namespace quorvel
