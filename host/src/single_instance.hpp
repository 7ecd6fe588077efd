// One running program per user. The first start listens on a local socket in a folder private to
// the user; a later start hands its app link to it and exits. The socket refuses connections of
// other users (their credentials are checked), reads one bounded message with a time-out, and a
// socket left behind by a program that died is replaced.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace korvale::host {

// The socket's path: "korvale-darurid/instance" in the user's runtime folder, or in a private
// folder under the temporary folder; empty when no private folder can be had (the program then
// runs without hand-over).
QString singleInstanceSocketPath();
// The private folder checks: a real folder (not a link), owned by this user, closed to others.
bool isPrivateFolder(const QString& path);

// Hands `link` to the instance listening on `socketPath`; true when it took it. Waits at most
// `timeoutMs` in all.
bool handOffToRunningInstance(const QString& socketPath, const QString& link, int timeoutMs = 1500);

class SingleInstanceServer final : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstanceServer(QString socketPath, int readTimeoutMs = 2000,
                                QObject* parent = nullptr);

  // Starts listening, replacing a stale socket; false when another instance is listening or the
  // socket cannot be made.
  bool listen();
  bool isListening() const { return _server.isListening(); }

 signals:
  // A later start handed over its link (possibly empty).
  void handedOver(const QString& link);

 private:
  void accept();

  QString _path;
  int _readTimeoutMs;
  QLocalServer _server;
};

}  // namespace korvale::host
