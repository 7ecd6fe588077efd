// The plain-download HTTP client: which requests go through the environment's proxy, a request to
// this machine that goes direct although a (dead) proxy is set, and a connection that is never
// made being given up after the connect timeout. Servers listen on loopback only.
#include "core/system_http_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include "fake_clock.hpp"

namespace korvale::app {
namespace {

QProcessEnvironment environmentOf(std::initializer_list<std::pair<const char*, const char*>> vars) {
  QProcessEnvironment environment;
  for (const auto& [name, value] : vars) {
    environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
  }
  return environment;
}

struct ProxyCase {
  const char* name;
  const char* url;
  QProcessEnvironment environment;
  QNetworkProxy::ProxyType type;
  const char* host;
  int port;
};

TEST(SystemHttpProxy, ThisMachineGoesDirectOtherHostsFollowTheEnvironment) {
  const auto proxied = environmentOf({{"http_proxy", "http://proxy.example:3128"},
                                      {"HTTPS_PROXY", "secure.example:8443"},
                                      {"no_proxy", "internal.example, .corp.example"}});
  const std::vector<ProxyCase> cases = {
      {"localhost", "http://localhost:8080/feed", proxied, QNetworkProxy::NoProxy, "", 0},
      {"loopback v4", "https://127.0.0.1/a", proxied, QNetworkProxy::NoProxy, "", 0},
      {"loopback v6", "http://[::1]:9/a", proxied, QNetworkProxy::NoProxy, "", 0},
      {"other loopback", "http://127.0.0.2/a", proxied, QNetworkProxy::HttpProxy, "proxy.example",
       3128},
      {"http", "http://feeds.example/rss", proxied, QNetworkProxy::HttpProxy, "proxy.example",
       3128},
      {"https upper case", "https://feeds.example/rss", proxied, QNetworkProxy::HttpProxy,
       "secure.example", 8443},
      {"no_proxy host", "http://internal.example/", proxied, QNetworkProxy::NoProxy, "", 0},
      {"no_proxy domain", "http://a.corp.example/", proxied, QNetworkProxy::NoProxy, "", 0},
      {"not a subdomain", "http://notcorp.example/", proxied, QNetworkProxy::HttpProxy,
       "proxy.example", 3128},
      {"no proxy set", "http://feeds.example/", QProcessEnvironment(), QNetworkProxy::NoProxy, "",
       0},
      {"wildcard", "https://feeds.example/",
       environmentOf({{"https_proxy", "p.example:1"}, {"NO_PROXY", "*"}}), QNetworkProxy::NoProxy,
       "", 0},
      {"default port", "http://feeds.example/", environmentOf({{"http_proxy", "p.example"}}),
       QNetworkProxy::HttpProxy, "p.example", 1080},
  };
  for (const ProxyCase& c : cases) {
    const QNetworkProxy proxy = systemHttpProxyFor(QUrl(QString::fromLatin1(c.url)), c.environment);
    EXPECT_EQ(proxy.type(), c.type) << c.name;
    if (c.type == QNetworkProxy::NoProxy) continue;
    EXPECT_EQ(proxy.hostName(), QString::fromLatin1(c.host)) << c.name;
    EXPECT_EQ(proxy.port(), c.port) << c.name;
  }
}

// Answers every request with a short plain-text body.
class TinyHttpServer {
 public:
  TinyHttpServer() {
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          if (!socket->readAll().contains("\r\n\r\n")) return;
          socket->write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\ndirect");
          socket->disconnectFromHost();
        });
      }
    });
    _server.listen(QHostAddress::LocalHost);
  }
  quint16 port() const { return _server.serverPort(); }

 private:
  QTcpServer _server;
};

// A loopback port on which nothing listens.
quint16 deadPort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost);
  return server.serverPort();
}

TEST(SystemHttpClient, ARequestToLocalhostGoesDirectAlthoughAProxyIsSet) {
  TinyHttpServer server;
  const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(deadPort());
  auto client = createSystemHttpClient(environmentOf({{"http_proxy", proxy.constData()}}));
  QNetworkReply* reply = client->get(
      QNetworkRequest(QUrl(QStringLiteral("http://localhost:%1/page").arg(server.port()))));
  ASSERT_TRUE(testing::runEventsUntil([reply] { return reply->isFinished(); }, 20'000));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
  EXPECT_EQ(reply->readAll(), QByteArray("direct"));
}

// A listening socket whose one-place accept queue is already taken: the kernel drops further
// connection attempts, so they stay unanswered.
class FullListener {
 public:
  FullListener() {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(_listener, 0);
    ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
    for (int& filler : _fillers) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~FullListener() {
    for (const int filler : _fillers) ::close(filler);
    ::close(_listener);
  }
  quint16 port() const { return _port; }

 private:
  int _listener = -1;
  int _fillers[2] = {-1, -1};
  quint16 _port = 0;
};

TEST(SystemHttpClient, AConnectionNotMadeInTimeAbortsItsRequest) {
  FullListener listener;
  auto client = createSystemHttpClient(QProcessEnvironment(), std::chrono::milliseconds(300));
  QNetworkReply* reply = client->get(
      QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port()))));
  ASSERT_TRUE(testing::runEventsUntil([reply] { return reply->isFinished(); }, 20'000));
  EXPECT_NE(reply->error(), QNetworkReply::NoError);
}

}  // namespace
}  // namespace korvale::app
