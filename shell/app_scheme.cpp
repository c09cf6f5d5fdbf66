#include "app_scheme.h"

#include <string_view>
#include <utility>

#include <QByteArray>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "ui_files.h"
#include "util/log.h"

namespace quorvel::shell {
namespace {

constexpr char kAppHost[] = "app";

}  // namespace

QUrl app_entry_url() { return QUrl(QStringLiteral("%1://%2/index.html").arg(kAppScheme, kAppHost)); }

bool is_app_url(const QUrl& url) { return url.scheme() == kAppScheme && url.host() == kAppHost; }

void register_app_scheme() {
  QWebEngineUrlScheme scheme(kAppScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure gives the page a secure context (storage, crypto); Local keeps
  // web pages from loading the app's files; CORS lets the bundle's module
  // scripts load from their own origin.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

AppSchemeHandler::AppSchemeHandler(std::filesystem::path ui_root, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), ui_root_(std::move(ui_root)) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!is_app_url(url) || job->requestMethod() != QByteArrayLiteral("GET")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  auto file_path = resolve_ui_file(ui_root_, url.path(QUrl::FullyDecoded).toStdString());
  if (!file_path) {
    log::get("shell")->warn("{}", file_path.error().text);
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* file = new QFile(QString::fromStdString(file_path->string()));
  if (!file->open(QIODevice::ReadOnly)) {
    delete file;
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  // The job reads the file after this returns, so the file lives as long as the job.
  connect(job, &QObject::destroyed, file, &QObject::deleteLater);
  const std::string_view type = content_type_for(*file_path);
  job->reply(QByteArray(type.data(), static_cast<qsizetype>(type.size())), file);
}

}  // namespace quorvel::shell
