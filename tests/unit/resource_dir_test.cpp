/*
 * Checks where the resource directory is looked for, given the path of the program.
 */
#include <gtest/gtest.h>

#include "platform/data_dir.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quorvel {
namespace {

using testing::TempDir;

TEST(ResourceDir, BesideTheProgramInABuildTreeElseWhereTheInstalledProgramKeepsThem) {
  TempDir root;
  const auto build_bin = root.path() / "build" / "bin";
  // Only this directory is created. The installed layouts below exist as paths alone, so their
  // answer must follow from the program's path.
  ASSERT_TRUE(files::create_dirs(build_bin / "resources").ok());
  EXPECT_EQ(platform::resource_dir(build_bin / "quorvel"), build_bin / "resources");
#ifdef __APPLE__
  const auto contents = root.path() / "Quorvel.app" / "Contents";
  EXPECT_EQ(platform::resource_dir(contents / "MacOS" / "Quorvel"), contents / "Resources");
#else
  EXPECT_EQ(platform::resource_dir(root.path() / "usr" / "bin" / "quorvel"), root.path() / "usr" / "share" / "quorvel");
#endif
}

}  // namespace
}  // namespace quorvel
