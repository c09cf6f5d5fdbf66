/*
 * Builds a named profile, which Qt keeps on disk, and attaches the scheme handler before the
 * caller can create a page on it.
 */
#include "web_profile.h"

#include <QString>

#include "app_scheme.h"
#include "util/user_agent.h"

namespace quorvel::shell {

std::unique_ptr<QWebEngineProfile> make_app_profile(const std::filesystem::path& storage_dir,
                                                    const std::filesystem::path& ui_root) {
  auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("quorvel"));
  profile->setPersistentStoragePath(QString::fromStdString(storage_dir.string()));
  // Every page file is local; a disk cache would only duplicate them.
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setHttpUserAgent(QString::fromStdString(user_agent()));
  // The profile does not own an installed handler, so being its parent is what frees it.
  profile->installUrlSchemeHandler(kAppScheme, new AppSchemeHandler(ui_root, profile.get()));
  return profile;
}

}  // namespace quorvel::shell
