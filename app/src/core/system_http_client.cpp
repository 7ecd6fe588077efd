#include "core/system_http_client.hpp"

#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QTimer>

namespace korvale::app {
namespace {

// The port of a proxy variable that names none, as the conventional tools assume.
constexpr int kDefaultProxyPort = 1080;

bool isThisMachine(const QString& host) {
  return host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
}

QString variable(const QProcessEnvironment& environment, const QString& lowerName) {
  const QString lower = environment.value(lowerName).trimmed();
  return lower.isEmpty() ? environment.value(lowerName.toUpper()).trimmed() : lower;
}

// True when `host` is one of the no_proxy entries or lies in one of their domains.
bool bypassesProxy(const QString& host, const QString& noProxy) {
  for (QString entry : noProxy.split(u',', Qt::SkipEmptyParts)) {
    entry = entry.trimmed().toLower();
    if (entry == u"*") return true;
    if (entry.startsWith(u'.')) entry.remove(0, 1);
    if (entry.isEmpty()) continue;
    if (host == entry || host.endsWith(u'.' + entry)) return true;
  }
  return false;
}

QNetworkProxy proxyFromVariable(const QString& value) {
  const QUrl proxyUrl(value.contains(QStringLiteral("://")) ? value
                                                            : QStringLiteral("http://") + value);
  if (!proxyUrl.isValid() || proxyUrl.host().isEmpty()) return QNetworkProxy::NoProxy;
  const bool socks = proxyUrl.scheme().startsWith(QStringLiteral("socks"));
  return QNetworkProxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                       proxyUrl.host(), quint16(proxyUrl.port(kDefaultProxyPort)),
                       proxyUrl.userName(), proxyUrl.password());
}

class EnvironmentProxyFactory final : public QNetworkProxyFactory {
 public:
  explicit EnvironmentProxyFactory(QProcessEnvironment environment)
      : _environment(std::move(environment)) {}
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    return {systemHttpProxyFor(query.url(), _environment)};
  }

 private:
  QProcessEnvironment _environment;
};

// Aborts a request whose connection is not made within the connect timeout; once the request is
// on its way the response may take as long as it takes.
class SystemHttpClient final : public QNetworkAccessManager {
 public:
  SystemHttpClient(QProcessEnvironment environment, std::chrono::milliseconds connectTimeout)
      : _connectTimeout(connectTimeout) {
    setProxyFactory(new EnvironmentProxyFactory(std::move(environment)));
  }

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                               QIODevice* outgoingData) override {
    QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    auto* connecting = new QTimer(reply);
    connecting->setSingleShot(true);
    connect(connecting, &QTimer::timeout, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::socketStartedConnecting, connecting,
            [connecting, timeout = _connectTimeout] { connecting->start(timeout); });
    connect(reply, &QNetworkReply::requestSent, connecting, &QTimer::stop);
    connect(reply, &QNetworkReply::finished, connecting, &QTimer::stop);
    return reply;
  }

 private:
  std::chrono::milliseconds _connectTimeout;
};

}  // namespace

QNetworkProxy systemHttpProxyFor(const QUrl& url, const QProcessEnvironment& environment) {
  const QString host = url.host().toLower();
  if (isThisMachine(host)) return QNetworkProxy::NoProxy;
  if (bypassesProxy(host, variable(environment, QStringLiteral("no_proxy")))) {
    return QNetworkProxy::NoProxy;
  }
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") return QNetworkProxy::NoProxy;
  const QString value = variable(environment, scheme + QStringLiteral("_proxy"));
  if (value.isEmpty()) return QNetworkProxy::NoProxy;
  return proxyFromVariable(value);
}

std::unique_ptr<QNetworkAccessManager> createSystemHttpClient(
    QProcessEnvironment environment, std::chrono::milliseconds connectTimeout) {
  return std::make_unique<SystemHttpClient>(std::move(environment), connectTimeout);
}

}  // namespace korvale::app
