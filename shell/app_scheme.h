#pragma once

#include <filesystem>

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace quorvel::shell {

inline constexpr char kAppScheme[] = "quorvel";

// The front end's entry page, served from the application's files.
QUrl app_entry_url();
bool is_app_url(const QUrl& url);

// Must run before the QApplication exists.
void register_app_scheme();

// Answers app URLs with the files under the front end's directory.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  AppSchemeHandler(std::filesystem::path ui_root, QObject* parent);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::filesystem::path ui_root_;
};

}  // namespace quorvel::shell
