#include "shared/url_launcher.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace korvale::app {

QCoro::Task<bool> DesktopUrlLauncher::launch(QString url) {
  const QUrl parsed(url, QUrl::StrictMode);
  // Only web addresses are handed to the system.
  if (!parsed.isValid() ||
      (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))) {
    co_return false;
  }
  co_return QDesktopServices::openUrl(parsed);
}

}  // namespace korvale::app
