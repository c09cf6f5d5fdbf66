/*
 * Uses a local socket, named after the user and the data directory, as the lock between launches.
 * claim() first tries to connect: an answer means the name is taken, and the connection itself is
 * the whole message, with no bytes sent. Otherwise it listens on the name and becomes the primary.
 */
#include "single_instance.h"

#include <system_error>
#include <utility>

#include <QCryptographicHash>
#include <QLocalSocket>
#include <unistd.h>

namespace quorvel::shell {
namespace {

constexpr int kConnectTimeoutMs = 1000;

QString server_name(const std::filesystem::path& data_dir) {
  std::error_code error;
  // Resolves links and relative parts so that two spellings of one directory give one name; on an
  // error the path is used as given.
  const auto absolute = std::filesystem::weakly_canonical(data_dir, error);
  const QByteArray key = QByteArray::fromStdString((error ? data_dir : absolute).string());
  // Socket paths have a small length limit, so a directory of any length becomes 16 hex digits.
  const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
  return QStringLiteral("quorvel-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest));
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& data_dir) : name_(server_name(data_dir)) {
  // Must be set before listen(), which applies it: only the same user may connect.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
}

Result<SingleInstance::Role> SingleInstance::claim() {
  if (notify_running()) return Role::Secondary;
  // Nobody answered, so a socket file under the name is left from a crash.
  QLocalServer::removeServer(name_);
  if (!server_.listen(name_)) return make_error("single instance: " + server_.errorString().toStdString());
  return Role::Primary;
}

void SingleInstance::on_activation(std::function<void()> callback) {
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this, callback = std::move(callback)] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      peer->disconnectFromServer();
      peer->deleteLater();
      callback();
    }
  });
}

void SingleInstance::release() { server_.close(); }

bool SingleInstance::notify_running() const {
  QLocalSocket socket;
  socket.connectToServer(name_);
  // A refused connection and a timeout both count as nobody running.
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  socket.disconnectFromServer();
  return true;
}

}  // namespace quorvel::shell
