/*
 * Checks that enabling launch at login writes an entry that starts the program with --autostart,
 * that disabling takes it back, and that a failed write is reported. The facilities work on
 * directories inside a TempDir, so the user's own login entries stay untouched. State lives on
 * disk: enable creates the entry, is_enabled and the tests look at it, and disable removes it, so
 * the order of calls within a test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/launch_at_login.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

struct Flavour {
  const char* name;
  // Takes the directory for the entries first and the program's path second. Both formats share
  // this signature, which lets one loop test them.
  std::unique_ptr<LaunchAtLogin> (*make)(std::filesystem::path, std::filesystem::path);
  const char* file;
  std::vector<std::string> expected_lines;
};

TEST(LaunchAtLogin, EachPlatformEntryStartsTheProgramWithAutostart) {
  const Flavour flavours[] = {
      {"xdg", make_xdg_autostart, "com.quorvel.desktop.desktop",
       {"[Desktop Entry]", "Exec=\"/opt/Quor vel/quorvel\" --autostart", "Type=Application"}},
      {"launch agent", make_launch_agent, "com.quorvel.desktop.plist",
       {"<string>com.quorvel.desktop</string>", "<string>/opt/Quor vel/quorvel</string>",
        "<string>--autostart</string>", "<key>RunAtLoad</key>"}},
  };
  for (const auto& flavour : flavours) {
    SCOPED_TRACE(flavour.name);
    TempDir home;
    // Not created here, so enable() has to make the directory itself.
    const auto dir = home.path() / "entries";
    // The space in the path matters: the desktop entry must put the program in quotes, while the
    // property list gives it a string element of its own.
    auto facility = flavour.make(dir, "/opt/Quor vel/quorvel");

    EXPECT_FALSE(*facility->is_enabled());
    EXPECT_TRUE(facility->disable().ok()) << "disabling twice is harmless";
    ASSERT_TRUE(facility->enable().ok());
    EXPECT_TRUE(*facility->is_enabled());
    const std::string content = *files::read_file(dir / flavour.file);
    for (const auto& line : flavour.expected_lines) EXPECT_THAT(content, HasSubstr(line));

    ASSERT_TRUE(facility->disable().ok());
    EXPECT_FALSE(*facility->is_enabled());
  }
}

TEST(LaunchAtLogin, ExecLineEscapesCharactersSpecialToDesktopEntries) {
  TempDir home;
  // The file must contain /tmp/a\"b\$c between the quotes: a double quote and a dollar sign each
  // need a backslash inside a quoted Exec argument.
  auto facility = make_xdg_autostart(home.path(), "/tmp/a\"b$c");
  ASSERT_TRUE(facility->enable().ok());
  EXPECT_THAT(*files::read_file(home.path() / "com.quorvel.desktop.desktop"),
              HasSubstr("Exec=\"/tmp/a\\\"b\\$c\" --autostart"));
}

#ifndef __APPLE__
TEST(LaunchAtLogin, AnInstalledProgramStartsAtLoginFromItsOwnDesktopEntry) {
  TempDir root;
  const auto prefix = root.path() / "usr";
  ASSERT_TRUE(files::create_dirs(prefix / "share" / "applications").ok());
  // Stands in for an installed package. The autostart copy must add --autostart to the main Exec
  // line, replace the disabled autostart key with an enabled one directly below the group header,
  // and leave the action group's own Exec alone.
  ASSERT_TRUE(files::write_atomic(prefix / "share" / "applications" / "com.quorvel.desktop.desktop",
                                  "[Desktop Entry]\nType=Application\nName=Quorvel\nName[zh_CN]=Quorvel 客户端\n"
                                  "Exec=quorvel\nIcon=com.quorvel.desktop\nX-GNOME-Autostart-enabled=false\n\n"
                                  "[Desktop Action show]\nName=Show\nExec=quorvel --show\n")
                  .ok());
  const auto home = root.path() / "home";
  auto facility = make_platform_launch_at_login(prefix / "bin" / "quorvel", home, "");
  ASSERT_TRUE(facility.ok()) << facility.error().text;
  ASSERT_TRUE((*facility)->enable().ok());
  EXPECT_EQ(*files::read_file(home / ".config" / "autostart" / "com.quorvel.desktop.desktop"),
            "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nType=Application\nName=Quorvel\n"
            "Name[zh_CN]=Quorvel 客户端\nExec=quorvel --autostart\nIcon=com.quorvel.desktop\n\n"
            "[Desktop Action show]\nName=Show\nExec=quorvel --show\n");

  // There is no share/applications beside this bin directory, so no entry can be copied and one is
  // generated with the full path. The config directory passed below takes the place of .config
  // under home.
  const auto build_tree = root.path() / "build" / "bin" / "quorvel";
  auto built = make_platform_launch_at_login(build_tree, home, root.path() / "config");
  ASSERT_TRUE((*built)->enable().ok());
  EXPECT_THAT(*files::read_file(root.path() / "config" / "autostart" / "com.quorvel.desktop.desktop"),
              HasSubstr("Exec=\"" + build_tree.string() + "\" --autostart\n"))
      << "a program that is not installed starts from where it is";
}
#endif

TEST(LaunchAtLogin, FailureToWriteIsReported) {
  TempDir home;
  // A regular file stands where a parent directory is needed, so creating the entry fails whatever
  // rights the test runs with.
  ASSERT_TRUE(files::write_atomic(home.path() / "blocker", "x").ok());
  auto facility = make_xdg_autostart(home.path() / "blocker" / "autostart", "/bin/quorvel");
  const Status enabled = facility->enable();
  ASSERT_FALSE(enabled.ok());
  EXPECT_THAT(enabled.error().text, HasSubstr("enable launch at login: "));
}

}  // namespace
}  // namespace quorvel
