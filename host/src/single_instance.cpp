#include "single_instance.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "hand_over_message.hpp"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace korvale::host {
namespace {

// Creates `path` private to the user when missing and checks it.
bool ensurePrivateFolder(const QString& path) {
#ifndef _WIN32
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
#else
  QDir().mkpath(path);
#endif
  return isPrivateFolder(path);
}

// True when the peer of `socket` runs as this user.
bool peerIsThisUser(QLocalSocket* socket) {
#ifndef _WIN32
  struct ucred credentials {};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0) {
    return false;
  }
  return credentials.uid == ::getuid();
#else
  Q_UNUSED(socket);
  return true;  // the named pipe is created for the current user only
#endif
}

}  // namespace

bool isPrivateFolder(const QString& path) {
#ifndef _WIN32
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
#else
  return QFileInfo(path).isDir();
#endif
}

QString singleInstanceSocketPath() {
#ifndef _WIN32
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  QString base;
  if (!runtime.isEmpty() && isPrivateFolder(runtime)) {
    base = QDir(runtime).filePath(QStringLiteral("korvale-darurid"));
  } else {
    base = QDir(QDir::tempPath()).filePath(QStringLiteral("korvale-darurid-%1").arg(::getuid()));
  }
  if (!ensurePrivateFolder(base)) return {};
  return QDir(base).filePath(QStringLiteral("instance"));
#else
  return QStringLiteral("korvale-darurid-instance");
#endif
}

bool handOffToRunningInstance(const QString& socketPath, const QString& link, int timeoutMs) {
  if (socketPath.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(std::min(500, timeoutMs))) return false;
  socket.write(encodeHandOverMessage(link));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  QByteArray reply;
  while (reply.isEmpty() && socket.waitForReadyRead(timeoutMs)) reply += socket.read(1);
  return !reply.isEmpty() && reply[0] == kHandOverTaken;
}

SingleInstanceServer::SingleInstanceServer(QString socketPath, int readTimeoutMs, QObject* parent)
    : QObject(parent), _path(std::move(socketPath)), _readTimeoutMs(readTimeoutMs) {
  _server.setSocketOptions(QLocalServer::UserAccessOption);
  _server.setMaxPendingConnections(4);
  connect(&_server, &QLocalServer::newConnection, this, &SingleInstanceServer::accept);
}

bool SingleInstanceServer::listen() {
  if (_path.isEmpty()) return false;
  // Someone listens: another instance runs. Nobody: a socket left behind by a program that died
  // is replaced. (Asked first: the server would otherwise replace a live socket too.)
  QLocalSocket probe;
  probe.connectToServer(_path);
  if (probe.waitForConnected(300)) return false;
  QLocalServer::removeServer(_path);
  return _server.listen(_path);
}

void SingleInstanceServer::accept() {
  while (QLocalSocket* socket = _server.nextPendingConnection()) {
    if (!peerIsThisUser(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto reader = std::make_shared<HandOverMessageReader>();
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader, deadline] {
      const auto status = reader->feed(socket->readAll());
      if (status == HandOverMessageReader::Status::incomplete) return;
      deadline->stop();
      if (status == HandOverMessageReader::Status::malformed) {
        socket->abort();
        return;
      }
      socket->write(QByteArray(1, kHandOverTaken));
      socket->flush();
      socket->disconnectFromServer();
      emit handedOver(reader->link());
    });
    deadline->start(_readTimeoutMs);
  }
}

}  // namespace korvale::host
