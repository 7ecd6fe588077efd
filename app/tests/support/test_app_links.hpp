// An app-link source a test drives: its launch link, links that arrive later, and a launch link
// that only arrives when the test releases it.
#pragma once

#include <QMetaMethod>

#include "dictionary/app_link_source.hpp"
#include "shared/completer.hpp"

namespace korvale::app::testing {

class TestAppLinks final : public AppLinkSource {
  Q_OBJECT
 public:
  explicit TestAppLinks(std::optional<QString> launchLink = std::nullopt)
      : _launchLink(std::move(launchLink)) {
    _release.complete();
  }

  void setLaunchLink(std::optional<QString> link) { _launchLink = std::move(link); }
  // The launch link is answered only after release() (a slow platform).
  void holdLaunchLink() { _release = Completer<>(); }
  void release() { _release.complete(); }
  void arrive(const QString& link) { emit linkReceived(link); }
  // Whether a runtime still listens for links (it stops when disposed).
  bool hasListeners() const {
    return isSignalConnected(QMetaMethod::fromSignal(&AppLinkSource::linkReceived));
  }

  QCoro::Task<std::optional<QString>> initialLink() override {
    co_await _release.future();
    co_return std::optional<QString>(_launchLink);
  }

 private:
  std::optional<QString> _launchLink;
  Completer<> _release;
};

}  // namespace korvale::app::testing
