/*
 * Checks how request paths are turned into files under a ui directory, and which content type a
 * file name gets. The fixture builds a small real tree with one file beside the root, so that
 * escapes through dots and symbolic links have something to reach. The cases are tables of a path
 * and either the expected file or the exact error text.
 */
#include "ui_files.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel::shell {
namespace {

namespace fs = std::filesystem;

// <tmp>/outside.txt beside <tmp>/ui/{index.html, assets/app.js, ...}.
class UiFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "assets");
    write(root_ / "index.html");
    write(root_ / "assets" / "app.js");
    write(base_ / "outside.txt");
  }

  // One byte of content is enough, since the cases look at where a file is and not at what it
  // holds.
  static void write(const fs::path& file) { std::ofstream(file) << "x"; }

  testing::TempDir temp_;
  // Both paths derive from the temporary directory, so it has to be declared before them.
  const fs::path base_ = temp_.path();
  const fs::path root_ = base_ / "ui";
};

TEST_F(UiFilesTest, ServesFilesInsideTheRoot) {
  const struct {
    const char* url_path;
    fs::path expected;
  } cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/app.js", "assets/app.js"},
      {"/./assets//app.js", "assets/app.js"},
  };
  for (const auto& c : cases) {
    auto file = resolve_ui_file(root_, c.url_path);
    ASSERT_TRUE(file.ok()) << c.url_path << ": " << file.error().text;
    // The expected path is made canonical too, because the temporary directory may itself be
    // reached through a symbolic link.
    EXPECT_EQ(*file, fs::canonical(root_ / c.expected)) << c.url_path;
  }
}

TEST_F(UiFilesTest, RefusesPathsThatLeaveTheRoot) {
  // Neither link path contains "..", so only following the links shows that their targets lie
  // outside the root.
  fs::create_symlink(base_ / "outside.txt", root_ / "link.txt");
  fs::create_directory_symlink(base_, root_ / "up");
  const struct {
    const char* url_path;
    const char* error;
  } cases[] = {
      {"/../outside.txt", "ui path leaves the ui directory: /../outside.txt"},
      {"/assets/../../outside.txt", "ui path leaves the ui directory: /assets/../../outside.txt"},
      {"/link.txt", "ui path leaves the ui directory: /link.txt"},
      {"/up/outside.txt", "ui path leaves the ui directory: /up/outside.txt"},
  };
  for (const auto& c : cases) {
    auto file = resolve_ui_file(root_, c.url_path);
    ASSERT_FALSE(file.ok()) << c.url_path;
    EXPECT_EQ(file.error().text, c.error);
  }
}

TEST_F(UiFilesTest, ReportsMissingFilesAndDirectories) {
  // A directory such as /assets is reported like a missing file, while an absent root has its own
  // message, which gives the directory instead of the request path.
  const struct {
    fs::path root;
    const char* url_path;
    std::string error;
  } cases[] = {
      {root_, "/missing.js", "ui file not found: /missing.js"},
      {root_, "/assets", "ui file not found: /assets"},
      {base_ / "absent", "/index.html", "ui directory is missing: " + (base_ / "absent").string()},
  };
  for (const auto& c : cases) {
    auto file = resolve_ui_file(c.root, c.url_path);
    ASSERT_FALSE(file.ok()) << c.url_path;
    EXPECT_EQ(file.error().text, c.error);
  }
}

TEST(ContentType, FollowsTheExtension) {
  // The upper-case ".CSS" shows that case is ignored. An unknown extension and a name without one
  // both fall back to application/octet-stream.
  const struct {
    const char* file;
    const char* type;
  } cases[] = {
      {"index.html", "text/html"},          {"assets/app-1a2b.js", "text/javascript"},
      {"assets/app.CSS", "text/css"},       {"locales/en.json", "application/json"},
      {"flags/cn.svg", "image/svg+xml"},    {"fonts/inter.woff2", "font/woff2"},
      {"Country.mmdb", "application/octet-stream"}, {"LICENSE", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.file), c.type) << c.file;
}

}  // namespace
}  // namespace quorvel::shell
