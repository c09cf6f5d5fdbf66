#include "subscription/subscription.h"

#include <cerrno>
#include <cstdio>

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

bool has_cached_subscription(const std::filesystem::path& path) {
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

}  // namespace quorvel::subscription
