#include "subscription/subscription.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include <sys/stat.h>

#include "util/files.h"
#include "util/yaml_document.h"

namespace quorvel::subscription {

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension) {
  std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  name = (dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + std::string(extension);
  return path.parent_path() / name;
}

std::string direct_config_text(const std::string& secret) {
  return "port: 4780\n"
         "socks-port: 4781\n"
         "allow-lan: false\n"
         "mode: direct\n"
         "log-level: info\n"
         "external-controller: 127.0.0.1:4788\n"
         "secret: \"" + secret + "\"\n"
         "proxies: []\n"
         "proxy-groups: []\n"
         "rules:\n"
         "  - MATCH,DIRECT\n";
}

Status write_direct_config(const std::filesystem::path& path, const std::string& secret) {
  if (Status created = files::create_dirs(path.parent_path()); !created) {
    return make_error("create direct configuration directory: " + created.error().text);
  }
  const auto temporary = with_extension(path, "direct.tmp");
  Status saved = files::write_in_place(temporary, direct_config_text(secret));
  if (saved && std::rename(temporary.c_str(), path.c_str()) != 0) saved = make_error(files::os_error_text(errno));
  if (!saved) {
    std::remove(temporary.c_str());
    return make_error("save direct configuration: " + saved.error().text);
  }
  return {};
}

namespace {

// What identifies one version of a file: replacing it by rename changes the
// inode, rewriting it in place changes the size or the modification time.
struct FileVersion {
  dev_t device;
  ino_t inode;
  off_t size;
  std::int64_t modified_ns;
  bool operator==(const FileVersion&) const = default;
};

std::optional<FileVersion> version_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileVersion{info.st_dev, info.st_ino, info.st_size,
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

bool holds_nodes(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text) return false;
  auto document = yaml::parse(*text);
  if (!document) return false;
  // Tags are looked through; an alias counts as what it refers to.
  const auto resolved = [&](const yaml::Node* node) {
    return node != nullptr && node->is_alias() ? document->resolve(*node) : node;
  };
  const yaml::Node* proxies = resolved(document->root().get("proxies"));
  const yaml::Node* providers = resolved(document->root().get("proxy-providers"));
  return (proxies != nullptr && proxies->is_sequence() && proxies->size() > 0) ||
         (providers != nullptr && providers->is_mapping() && providers->size() > 0);
}

}  // namespace

bool has_cached_subscription(const std::filesystem::path& path) {
  // The settings snapshot asks every two seconds; a large subscription takes
  // long to parse, so an unchanged file is answered from the last parse.
  struct Cached {
    FileVersion version;
    bool holds_nodes;
  };
  static std::mutex mutex;
  static std::map<std::filesystem::path, Cached> cache;
  const auto version = version_of(path);
  if (!version) return false;
  {
    std::lock_guard lock(mutex);
    if (const auto found = cache.find(path); found != cache.end() && found->second.version == *version) {
      return found->second.holds_nodes;
    }
  }
  const bool result = holds_nodes(path);
  // A file changed while it was read is parsed again next time.
  if (version_of(path) == version) {
    std::lock_guard lock(mutex);
    cache.insert_or_assign(path, Cached{*version, result});
  }
  return result;
}

}  // namespace quorvel::subscription
