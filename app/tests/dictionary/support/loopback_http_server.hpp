// A small HTTP server on the loopback interface for tests: answers each GET with the response the
// test set for its path (or 404), records the requests, and can hold an answer back so that the
// client's time-out is what ends the request.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace korvale::app::testing {

struct LoopbackResponse {
  int status = 200;
  QByteArray contentType = "audio/mpeg";  // empty: no Content-Type header
  QByteArray body;
  bool hold = false;  // never answer
};

class LoopbackHttpServer : public QObject {
 public:
  LoopbackHttpServer() {
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        connections++;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QString baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
  }
  // Keyed by path and query as the request line holds them.
  void respond(const QByteArray& target, LoopbackResponse response) {
    _responses[target] = response;
  }
  void respondToAll(LoopbackResponse response) { _fallback = response; }

  QList<QByteArray> requests;      // request targets in order
  QList<QByteArray> requestHeads;  // whole request heads
  int connections = 0;

 private:
  void serve(QTcpSocket* socket) {
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buffer.left(end);
    _buffers.remove(socket);
    const QList<QByteArray> parts = head.split('\n').value(0).trimmed().split(' ');
    const QByteArray target = parts.value(1);
    requests.append(target);
    requestHeads.append(head);
    const LoopbackResponse response = _responses.value(target, _fallback);
    if (response.hold) return;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
    if (!response.contentType.isEmpty()) reply += "Content-Type: " + response.contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) +
             "\r\nConnection: close\r\n\r\n";
    socket->write(reply + response.body);
    socket->disconnectFromHost();
  }

  QTcpServer _server;
  QMap<QByteArray, LoopbackResponse> _responses;
  LoopbackResponse _fallback{404, "text/plain", "missing"};
  QMap<QTcpSocket*, QByteArray> _buffers;
};

}  // namespace korvale::app::testing
