/*
 * Turns starting at login on and off by writing or deleting one file. The factories choose the
 * path and build the complete text, a desktop entry or a launchd property list, and EntryFile does
 * the rest. The text is fixed when the object is made, so enable() writes the same content each
 * time. Whether the facility is on is judged by the presence of the file alone, not by what is in
 * it.
 */
#include "platform/launch_at_login.h"

#include <cerrno>
#include <string_view>

#include <unistd.h>

#include "platform/data_dir.h"
#include "util/files.h"

namespace quorvel {
namespace {

constexpr const char* kAppName = "Quorvel";
constexpr mode_t kEntryMode = 0644;

// A file whose presence means "start at login"; only its content differs by platform.
class EntryFile : public LaunchAtLogin {
 public:
  EntryFile(std::filesystem::path path, std::string content) : path_(std::move(path)), content_(std::move(content)) {}

  Status enable() override {
    // The parent directory may not exist yet for this user, and the write needs it.
    if (Status created = files::create_dirs(path_.parent_path(), 0755); !created) {
      return make_error("enable launch at login: " + created.error().text);
    }
    if (Status written = files::write_atomic(path_, content_, kEntryMode); !written) {
      return make_error("enable launch at login: " + written.error().text);
    }
    return {};
  }

  Status disable() override {
    // A file that is already gone counts as success, so disabling twice works.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      return make_error("disable launch at login: " + files::os_error_text(errno));
    }
    return {};
  }

  Result<bool> is_enabled() override {
    if (::access(path_.c_str(), F_OK) == 0) return true;
    // Only a missing file means off; another error, such as a directory that may not be searched,
    // is reported instead of being taken as off.
    if (errno == ENOENT) return false;
    return make_error("read launch at login: " + files::os_error_text(errno));
  }

 private:
  std::filesystem::path path_;
  std::string content_;
};

// Desktop entry Exec values quote arguments with double quotes and escape
// the characters that are special inside them.
std::string desktop_exec_argument(const std::string& value) {
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Works character by character, so the ampersand of an entity just added is not escaped again, as
// successive replacements over the whole string could do.
std::string xml_escape(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// The installed entry, its command given "--autostart" and marked enabled for GNOME.
[[maybe_unused]] std::string autostart_entry_from(std::string_view installed_entry) {
  std::string entry;
  bool in_main_group = false;
  while (!installed_entry.empty()) {
    const std::size_t end = installed_entry.find('\n');
    const std::string_view line = installed_entry.substr(0, end);
    // Removing the line together with its newline moves the loop on; a last line without a newline
    // takes all that is left.
    installed_entry.remove_prefix(end == std::string_view::npos ? installed_entry.size() : end + 1);
    // Other groups, such as the entry's extra actions, can have Exec lines of their own, which are
    // copied unchanged.
    if (line.starts_with('[')) in_main_group = line == "[Desktop Entry]";
    // An existing value is dropped because a new one is added right below the group header;
    // keeping both would give the key twice.
    if (in_main_group && line.starts_with("X-GNOME-Autostart-enabled=")) continue;
    entry += line;
    // The argument goes at the end of the line: "Exec=app %U" becomes "Exec=app %U --autostart".
    if (in_main_group && line.starts_with("Exec=")) entry += " --autostart";
    if (line == "[Desktop Entry]") entry += "\nX-GNOME-Autostart-enabled=true";
    entry += '\n';
  }
  return entry;
}

}  // namespace

std::unique_ptr<LaunchAtLogin> make_xdg_autostart(std::filesystem::path autostart_dir,
                                                  std::filesystem::path executable) {
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + std::string(kAppName) +
                      "\nExec=" + desktop_exec_argument(executable.string()) +
                      " --autostart\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return std::make_unique<EntryFile>(autostart_dir / (std::string(platform::kAppIdentifier) + ".desktop"),
                                     std::move(entry));
}

std::unique_ptr<LaunchAtLogin> make_launch_agent(std::filesystem::path launch_agents_dir,
                                                 std::filesystem::path executable) {
  const std::string label = platform::kAppIdentifier;
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n"
      "  <key>Label</key>\n  <string>" + label + "</string>\n"
      "  <key>ProgramArguments</key>\n  <array>\n"
      "    <string>" + xml_escape(executable.string()) + "</string>\n"
      "    <string>--autostart</string>\n  </array>\n"
      "  <key>RunAtLoad</key>\n  <true/>\n"
      "</dict>\n</plist>\n";
  return std::make_unique<EntryFile>(launch_agents_dir / (label + ".plist"), std::move(plist));
}

Result<std::unique_ptr<LaunchAtLogin>> make_platform_launch_at_login(
    const std::filesystem::path& executable, const std::filesystem::path& home,
    [[maybe_unused]] const std::filesystem::path& xdg_config_home) {
  // Checked before the XDG directory is looked at, so an empty home fails even when that directory
  // is absolute.
  if (home.empty()) return make_error("launch at login: no home directory");
#ifdef __APPLE__
  return make_launch_agent(home / "Library" / "LaunchAgents", executable);
#else
  const std::filesystem::path autostart = (xdg_config_home.is_absolute() ? xdg_config_home : home / ".config") / "autostart";
  // An installed program starts at login the way its menu entry starts it.
  const std::filesystem::path installed = executable.parent_path().parent_path() / "share" / "applications" /
                                          (std::string(platform::kAppIdentifier) + ".desktop");
  // The installed entry is read once, here, so a later change to it is not seen by this object.
  // When it cannot be read, the entry is built from the executable's own path instead.
  if (auto entry = files::read_file(installed)) {
    return std::unique_ptr<LaunchAtLogin>(
        std::make_unique<EntryFile>(autostart / installed.filename(), autostart_entry_from(*entry)));
  }
  return make_xdg_autostart(autostart, executable);
#endif
}

}  // namespace quorvel
