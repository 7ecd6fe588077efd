// Nothing of the application is usable before the user has accepted the current privacy
// documents. The gate reads the stored consent, shows the consent page until it is accepted and
// then the content; withdrawing consent in the privacy centre brings the consent page back.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "privacy/privacy_consent_repository.hpp"

class QStackedLayout;

namespace korvale::app {

class AppClock;
class PrivacyConsentPage;
class UrlLauncher;

class PrivacyConsentGate final : public QWidget {
  Q_OBJECT
 public:
  using OpenPrivacyCenter = std::function<QCoro::Task<>()>;
  struct Config {
    std::shared_ptr<SharedPreferencesPrivacyConsentRepository> repository;
    // Builds the content; it is given the operation that opens the privacy centre.
    std::function<QWidget*(OpenPrivacyCenter)> contentBuilder;
    PrivacyDocumentLinks links;
    // Called after consent was withdrawn (the app object locks sync).
    std::function<QCoro::Task<>()> consentWithdrawn;
    // Asks the platform to close the application.
    std::function<void()> decline;
    AppClock* clock = nullptr;
    UrlLauncher* urlLauncher = nullptr;
  };

  explicit PrivacyConsentGate(Config config, QWidget* parent = nullptr);

  // Unset while loading.
  std::optional<bool> accepted() const { return _accepted; }
  QWidget* content() const { return _content; }

  QCoro::Task<> accept();
  // Opens the privacy centre; on its answer true, withdraws consent and shows the consent page.
  QCoro::Task<> openPrivacyCenter();

 private:
  void load();
  void show(std::optional<bool> accepted);

  Config _config;
  std::optional<bool> _accepted;
  bool _failed = false;
  QStackedLayout* _stack;
  QWidget* _loading;
  PrivacyConsentPage* _page = nullptr;
  QPointer<QWidget> _content;
};

}  // namespace korvale::app
