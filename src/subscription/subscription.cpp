/*
 * Turns subscription text into a configuration the core can load, and looks after the files around
 * it: the cached subscription, the direct-only configuration and the update time in the settings.
 * patch_yaml checks for nodes, sets the local endpoints and fills in DNS, and store_subscription
 * puts such a text in place. Writers here fill a temporary beside the target and then rename it,
 * so a failed write leaves the old file whole. ensure_cached_dns takes the same route for a file
 * already on disk.
 */
#include "subscription/subscription.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "util/core_endpoints.h"
#include "util/file_cache.h"
#include "util/files.h"
#include "util/utf8.h"
#include "util/yaml_document.h"
#include "util/yaml_resolver.h"

namespace quorvel::subscription {

// Only the last dot counts: "a.b.yaml" with "yaml.tmp" gives "a.b.yaml.tmp", and "config" without
// a dot gives "config.yaml.tmp". The directory stays the same, which keeps a later rename within
// one file system.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension) {
  std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  name = (dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + std::string(extension);
  return path.parent_path() / name;
}

// The proxies list is empty and there are no providers, so has_cached_subscription answers false
// for this file: it is never mistaken for a downloaded subscription.
std::string direct_config_text(const std::string& secret) {
  return "port: " + std::to_string(kHttpPort) + "\n" +
         "socks-port: " + std::to_string(kSocksPort) + "\n" +
         "allow-lan: false\n"
         "mode: direct\n"
         "log-level: info\n"
         "external-controller: " + std::string(kControllerAddress) + "\n" +
         "secret: \"" + secret + "\"\n"
         "proxies: []\n"
         "proxy-groups: []\n"
         "rules:\n"
         "  - MATCH,DIRECT\n";
}

namespace {

// rename replaces an existing target in one step, so a reader opens either the old file or the
// complete new one.
Status rename_onto(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return make_error(files::os_error_text(errno));
  return {};
}

// The temporary is private to the user: every file written here holds the
// controller secret or the account's settings.
Status write_then_rename(const std::filesystem::path& temporary, const std::filesystem::path& target,
                         std::string_view content) {
  if (Status written = files::write_in_place(temporary, content); !written) return written;
  return rename_onto(temporary, target);
}

// A bare file name needs no directory: it lives in the current one.
Status create_parent_dir(const std::filesystem::path& path) {
  return path.has_parent_path() ? files::create_dirs(path.parent_path()) : Status{};
}

// write_then_rename that leaves nothing behind when it fails.
Status replace_file(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    std::string_view content) {
  Status replaced = write_then_rename(temporary, target, content);
  // The error text was already built, so whatever unlink does to errno cannot change it. If the
  // write failed before creating the file, unlink simply finds nothing.
  if (!replaced) ::unlink(temporary.c_str());
  return replaced;
}

}  // namespace

Status write_direct_config(const std::filesystem::path& path, const std::string& secret) {
  if (Status created = create_parent_dir(path); !created) {
    return make_error("create direct configuration directory: " + created.error().text);
  }
  if (Status saved = replace_file(with_extension(path, "direct.tmp"), path, direct_config_text(secret)); !saved) {
    return make_error("save direct configuration: " + saved.error().text);
  }
  return {};
}

Status store_subscription(const std::filesystem::path& path, std::string_view text) {
  if (Status created = create_parent_dir(path); !created) {
    return make_error("create config dir: " + created.error().text);
  }
  // ensure_cached_dns derives the same temporary name, so the two must not run at once on one
  // path.
  if (Status written = write_then_rename(with_extension(path, "yaml.tmp"), path, text); !written) {
    return make_error("write config: " + written.error().text);
  }
  // Reached only after the rename, so old backups survive a failed write. A bare file name has an
  // empty parent path, which the iterator could not open, hence ".".
  cleanup_stale_files(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
  return {};
}

namespace {

// A non-empty "proxies" sequence or a non-empty "proxy-providers" mapping at
// the top level, also from merges. Tags are looked through; an alias counts as
// what it refers to.
Result<bool> lists_nodes(const yaml::Document& document) {
  auto resolver = yaml::Resolver::create(document);
  if (!resolver) return resolver.error();
  const yaml::Node* proxies = resolver->get(document.root(), "proxies");
  const yaml::Node* providers = resolver->get(document.root(), "proxy-providers");
  // A key of the wrong kind counts as absent: "proxies: {}" or "proxies: text" is not a node list,
  // but a filled proxy-providers mapping beside it still is.
  return (proxies != nullptr && proxies->is_sequence() && proxies->size() > 0) ||
         (providers != nullptr && providers->is_mapping() && providers->size() > 0);
}

// Each failure, from an unreadable file to a refused merge, becomes false, because the caller only
// needs to know whether usable nodes are there.
bool holds_nodes(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text) return false;
  auto document = yaml::parse(*text);
  if (!document) return false;
  const auto listed = lists_nodes(*document);
  return listed && *listed;
}

}  // namespace

bool has_cached_subscription(const std::filesystem::path& path) {
  // The settings snapshot asks every two seconds; a large subscription takes
  // long to parse, so an unchanged file is answered from the last parse.
  static files::FileCache<bool> cache;
  const auto holds = cache.get(path, [](const std::filesystem::path& file) { return Result<bool>(holds_nodes(file)); });
  // The first test covers a failure of the cache itself; the double dereference then reaches the
  // stored answer.
  return holds && **holds;
}

Result<std::string> patch_yaml(std::string_view text, const std::string& secret) {
  const auto invalid = [](const Error& error) { return make_error("invalid subscription YAML: " + error.text); };
  auto document = yaml::parse(text);
  if (!document) return invalid(document.error());
  // Runs before anything is changed. Finding nodes also proves that the root is a mapping, which
  // the set calls and ensure_dns_defaults below rely on.
  const auto listed = lists_nodes(*document);
  if (!listed) return invalid(listed.error());
  if (!*listed) return make_error("subscription contains no proxies or proxy-providers");
  yaml::Node& root = document->root();
  // Whatever the provider wrote for these keys is replaced, so the core listens on the addresses
  // and accepts the secret that the application itself uses.
  root.set("external-controller", yaml::Node::string(kControllerAddress));
  root.set("secret", yaml::Node::string(secret));
  root.set("log-level", yaml::Node::string("info"));
  root.set("port", yaml::Node::integer(kHttpPort));
  root.set("socks-port", yaml::Node::integer(kSocksPort));
  // Only an error matters here: false just means that the subscription brought its own DNS
  // section.
  if (const auto added = ensure_dns_defaults(*document); !added) return invalid(added.error());
  return yaml::dump(*document);
}

Result<bool> ensure_dns_defaults(yaml::Document& document) {
  auto resolver = yaml::Resolver::create(document);
  if (!resolver) return resolver.error();
  yaml::Node& root = document.root();
  // Only a missing or null value is filled in. "dns:" with nothing after it gets the defaults,
  // while "dns: {}" or "dns: {enable: false}" stays as the provider wrote it.
  if (const yaml::Node* dns = resolver->get(root, "dns"); dns != nullptr && !dns->is_null()) return false;
  yaml::Node nameservers = yaml::Node::sequence();
  for (const char* server : {"1.1.1.1", "1.0.0.1", "8.8.8.8", "8.8.4.4"}) {
    nameservers.push_back(yaml::Node::string(server));
  }
  yaml::Node dns = yaml::Node::mapping();
  dns.set("enable", yaml::Node::boolean(true));
  dns.set("enhanced-mode", yaml::Node::string("redir-host"));
  dns.set("ipv6", yaml::Node::boolean(false));
  dns.set("nameserver", std::move(nameservers));
  root.set("dns", std::move(dns));
  return true;
}

Result<bool> ensure_cached_dns(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text) return make_error("read cached subscription: " + text.error().text);
  const auto invalid = [](const Error& error) { return make_error("invalid cached subscription YAML: " + error.text); };
  auto document = yaml::parse(*text);
  if (!document) return invalid(document.error());
  // Establishes the precondition of ensure_dns_defaults; an empty file or a plain list ends here
  // with a clear error.
  if (!document->root().is_mapping()) return make_error("cached subscription must be a YAML mapping");
  const auto added = ensure_dns_defaults(*document);
  if (!added) return invalid(added.error());
  // The usual case once a file has its DNS section: nothing is written and the file keeps its
  // exact bytes.
  if (!*added) return false;
  const std::string patched = yaml::dump(*document);

  std::error_code failure;
  // Read before the rename, while the path still names the old file. For a file downloaded two
  // hours ago, is_stale says Stale while disconnected; with a new time it would say Fresh for
  // another hour.
  const auto modified = std::filesystem::last_write_time(path, failure);
  if (failure) return make_error("read cached subscription age: " + failure.message());
  const auto temporary = with_extension(path, "yaml.tmp");
  Status written = files::write_in_place(temporary, patched);
  if (written) {
    // The time is set on the temporary, so the target never appears with a new one. If that fails,
    // the rename is skipped and the old file stays.
    std::filesystem::last_write_time(temporary, modified, failure);
    written = failure ? make_error(failure.message()) : rename_onto(temporary, path);
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return make_error("write cached subscription DNS: " + written.error().text);
  }
  return true;
}

namespace {

// Only a file that does not exist counts as empty settings. Any other failure is an error, because
// record_updated_at writes the result back and would otherwise wipe settings it could not read.
Result<nlohmann::ordered_json> read_settings_object(const std::filesystem::path& path) {
  auto text = files::read_file(path);
  if (!text) {
    struct stat info {};
    // stat is asked again because the read error carries only text here; ENOENT tells a missing
    // file from an unreadable one.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return nlohmann::ordered_json::object();
    return make_error("read subscription update settings: " + text.error().text);
  }
  // The ordered variant keeps the keys in file order, so writing the settings back does not
  // shuffle them.
  nlohmann::ordered_json settings;
  try {
    settings = nlohmann::ordered_json::parse(*text);
  } catch (const nlohmann::ordered_json::parse_error& failure) {
    return make_error(std::string("read subscription update settings: ") + failure.what());
  }
  if (!settings.is_object()) return make_error("subscription update settings must be a JSON object");
  return settings;
}

}  // namespace

Result<std::uint64_t> record_updated_at(const std::filesystem::path& settings_path) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A negative count would wrap to a huge number in the unsigned cast below.
  if (since_epoch.count() < 0) return make_error("subscription update time: the clock is before 1970");
  // The cast drops fractions of a millisecond: 1.5009 seconds after the epoch is stored as 1500.
  const auto millis =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());

  auto settings = read_settings_object(settings_path);
  if (!settings) return settings.error();
  (*settings)["subscriptionUpdatedAt"] = millis;
  if (Status created = create_parent_dir(settings_path); !created) {
    return make_error("create subscription settings directory: " + created.error().text);
  }
  // With the replace handler, invalid UTF-8 is written as U+FFFD; the default handler would throw
  // out of this function.
  const std::string text = settings->dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // For "settings.json" the temporary is "settings.updated.tmp", and replace_file removes it on
  // failure.
  if (Status saved = replace_file(with_extension(settings_path, "updated.tmp"), settings_path, text); !saved) {
    return make_error("save subscription update time: " + saved.error().text);
  }
  return millis;
}

void cleanup_stale_files(const std::filesystem::path& dir) {
  std::error_code failure;
  // A directory that cannot be opened yields the end iterator, so the loop does not run; an error
  // while advancing ends it early.
  for (std::filesystem::directory_iterator it(dir, failure), end; !failure && it != end; it.increment(failure)) {
    // The converted name serves only for matching, and unlink gets the original path.
    // "config.yaml.bak2" is removed, while "config.yaml.tmp" and "config.bak4" stay.
    const std::string name = utf8::lossy(it->path().filename().string());
    if (name.ends_with(".bak") || name.ends_with(".bak2") || name.ends_with(".bak3")) {
      // A directory named like a backup is left alone: unlink refuses it.
      ::unlink(it->path().c_str());
    }
  }
}

}  // namespace quorvel::subscription
