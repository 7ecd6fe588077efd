// The HTTP client for plain downloads (public video streams and captions, feed artwork, periodical
// feeds and pages, pictures of pages): a connection must be established within 15 s, reading a
// response has no time limit, and requests to this machine never go through a proxy.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <QUrl>
#include <chrono>
#include <memory>

namespace korvale::app {

inline constexpr std::chrono::milliseconds kSystemHttpConnectTimeout{15'000};

// The proxy for a request: none for the hosts "127.0.0.1", "localhost" and "::1"; otherwise the
// one that the conventional variables of `environment` name for the URL's scheme (http_proxy,
// https_proxy and their upper-case forms; no_proxy lists hosts and domains that go direct, "*" all
// of them); none when they name none.
QNetworkProxy systemHttpProxyFor(const QUrl& url, const QProcessEnvironment& environment);

// A new client that the caller owns. `environment` and `connectTimeout` are the process's own and
// 15 s unless a test sets them; a connection not made in time aborts its request.
std::unique_ptr<QNetworkAccessManager> createSystemHttpClient(
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
    std::chrono::milliseconds connectTimeout = kSystemHttpConnectTimeout);

}  // namespace korvale::app
