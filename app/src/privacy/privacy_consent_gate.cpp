#include "privacy/privacy_consent_gate.hpp"

#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "privacy/privacy_pages.hpp"
#include "shared/app_clock.hpp"
#include "shared/completer.hpp"
#include "shared/coroutines.hpp"
#include "shared/progress_indicator.hpp"
#include "shared/root_navigator.hpp"

namespace korvale::app {
namespace {

// Resumes after the event loop has drawn what is pending (the end of the current frame).
Future<> afterFrame() {
  Completer<> done;
  QTimer::singleShot(0, [done]() mutable { done.complete(); });
  return done.future();
}

}  // namespace

PrivacyConsentGate::PrivacyConsentGate(Config config, QWidget* parent)
    : QWidget(parent), _config(std::move(config)) {
  setObjectName(QStringLiteral("privacy-consent-gate"));
  _stack = new QStackedLayout(this);
  _loading = new QWidget;
  _loading->setObjectName(QStringLiteral("privacy-consent-loading"));
  auto* loadingLayout = new QVBoxLayout(_loading);
  loadingLayout->addWidget(new CircularProgressIndicator(36, 3), 0, Qt::AlignCenter);
  _stack->addWidget(_loading);
  // Read the consent once the loading indicator is up.
  QTimer::singleShot(0, this, [this] { load(); });
}

void PrivacyConsentGate::load() {
  try {
    const auto record = _config.repository->load();
    show(SharedPreferencesPrivacyConsentRepository::isAccepted(record));
  } catch (...) {
    _failed = true;
    show(false);
  }
}

void PrivacyConsentGate::show(std::optional<bool> accepted) {
  _accepted = accepted;
  if (!accepted) {
    _stack->setCurrentWidget(_loading);
    return;
  }
  if (*accepted) {
    if (!_content) {
      _content = _config.contentBuilder([this]() { return openPrivacyCenter(); });
      _stack->addWidget(_content);
    }
    _stack->setCurrentWidget(_content);
    if (_page) _page->hide();
    return;
  }
  if (_content) {
    _stack->removeWidget(_content);
    _content->deleteLater();
    _content = nullptr;
  }
  if (!_page) {
    _page = new PrivacyConsentPage(
        _config.links, _config.urlLauncher, [this] { detach(accept()); },
        [this] {
          if (_config.decline) _config.decline();
        });
    _stack->addWidget(_page);
  }
  _page->setErrorText(_failed ? std::optional(QStringLiteral("无法保存隐私选择，请重试"))
                              : std::nullopt);
  _stack->setCurrentWidget(_page);
}

QCoro::Task<> PrivacyConsentGate::accept() {
  const int64_t now = _config.clock ? _config.clock->utcNowMs() : 0;
  try {
    _config.repository->accept(now);
    _failed = false;
    show(true);
  } catch (...) {
    _failed = true;
    show(false);
  }
  co_return;
}

QCoro::Task<> PrivacyConsentGate::openPrivacyCenter() {
  QPointer<PrivacyConsentGate> self(this);
  auto* navigator = RootNavigator::of(this);
  if (!navigator) co_return;
  const QVariant answer =
      co_await navigator->push(new PrivacyCenterPage(_config.links, _config.urlLauncher));
  if (!answer.toBool() || !self) co_return;
  _config.repository->withdraw();  // a failure ends the withdrawal: the content stays
  show(false);
  co_await afterFrame();
  if (!self) co_return;
  if (_config.consentWithdrawn) co_await _config.consentWithdrawn();
}

}  // namespace korvale::app
