#pragma once

#include <filesystem>
#include <memory>

#include <QWebEngineProfile>

namespace quorvel::shell {

// The web profile of the app's pages: the program's user agent, storage
// kept in `storage_dir`, and the app scheme served from `ui_root`.
std::unique_ptr<QWebEngineProfile> make_app_profile(const std::filesystem::path& storage_dir,
                                                    const std::filesystem::path& ui_root);

}  // namespace quorvel::shell
