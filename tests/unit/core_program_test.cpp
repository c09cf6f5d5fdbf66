/*
 * Checks the order in which `locate_core` looks for the mihomo program: the configured path, the
 * bundled one under the resources directory, then the search path. Real files with different modes
 * are laid out in a temporary directory, and each case picks which of them the call can see. A
 * configured path that fails ends the search with an error.
 */
#include <optional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/core_program.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quorvel {
namespace {

using testing::TempDir;

// Holds the working directory elsewhere for one case.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() {
    // The form with an error code does not throw for a failed change, as an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

void make_program(const std::filesystem::path& path, mode_t mode) {
  // A failed assertion here leaves only this helper; the calling test records the failure but goes
  // on.
  ASSERT_TRUE(files::create_dirs(path.parent_path(), 0755).ok());
  ASSERT_TRUE(files::write_atomic(path, "#!/bin/sh\n", mode).ok());
}

TEST(LocateCore, TakesTheNamedCoreThenTheBundledOneThenTheFirstOnPath) {
  TempDir root;
  const auto at = [&](const char* relative) { return root.path() / relative; };
  make_program(at("named/core"), 0755);
  make_program(at("bundle/binaries/mihomo"), 0755);
  make_program(at("not-executable/mihomo"), 0644);
  make_program(at("first/mihomo"), 0755);
  make_program(at("second/mihomo"), 0755);
  make_program(at("mihomo"), 0755);  // in the working directory
  // The leading empty entries and the dot would mean the working directory to a shell. A runnable
  // mihomo lies there, so following them would find the wrong program.
  const std::string path = "::.:" + at("not-executable").string() + ":" + at("first").string() + ":" +
                           at("second").string();

  struct Case {
    const char* name;
    std::filesystem::path configured;
    std::filesystem::path resources;
    std::string search_path;
    std::optional<std::filesystem::path> found;
    std::string error;
  };
  const Case cases[] = {
      {"the named core wins", at("named/core"), at("bundle"), path, at("named/core"), ""},
      {"a named core that cannot run is an error, not a reason to look elsewhere", at("named/missing"),
       at("bundle"), path, std::nullopt, at("named/missing").string() + ": No such file or directory"},
      {"the bundled core comes before PATH", "", at("bundle"), path, at("bundle/binaries/mihomo"), ""},
      {"PATH in order, skipping what cannot run and what is relative", "", at("empty"), path, at("first/mihomo"), ""},
      {"nowhere", "", at("empty"), "::.:" + at("not-executable").string(), std::nullopt,
       "no mihomo in " + at("empty/binaries").string() + " or on PATH"},
  };
  // Declared after `root`, so the old working directory is restored before the temporary one is
  // destroyed.
  const WorkingDirectory cwd(root.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto located = clash::locate_core(c.configured, c.resources, c.search_path);
    if (c.found) {
      ASSERT_TRUE(located.ok()) << located.error().text;
      EXPECT_EQ(*located, *c.found);
    } else {
      ASSERT_FALSE(located.ok());
      EXPECT_EQ(located.error().text, c.error);
    }
  }
}

}  // namespace
}  // namespace quorvel
