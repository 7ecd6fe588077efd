// The root of the running application, made by the entry point once the backend is open. It owns
// the backend for the rest of the run, the account controllers, the appearance and shortcut
// preferences and the quick-look-up runtime; it builds the frame (theme, typography, gradient
// background, launch intro, activity monitor) around the root navigator, whose home is the
// privacy consent gate in front of the shell; and it turns app links and selected text from
// other applications into look-up requests that the shell shows.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "dictionary/external_lookup.hpp"
#include "privacy/privacy_consent_repository.hpp"
#include "settings/app_appearance_preferences.hpp"
#include "settings/app_shortcut_preferences.hpp"
#include "shell/app_shell.hpp"

namespace korvale::app {

class AppClock;
class BackgroundActivityMonitor;
class BackgroundWorkBudget;
class KeyValuePreferences;
class KorvaleAccountSessionStore;
class KorvaleBackend;
class LaunchIntroOverlay;
class ListeningCloudDriveAuthController;
class MethodChannelRegistry;
class PhoneAccountController;
class PrivacyConsentGate;
class RootNavigator;
class SecureCredentialStorage;
class SyncProviderProfileRepository;
class SyncRecoveryConfirmationRepository;
class SyncWorkspaceSecretRepository;
class SystemQuickLookupRuntime;
class UrlLauncher;
class WechatLoginController;

// What the entry point hands to the app object.
struct KorvaleAppConfig {
  std::shared_ptr<KorvaleBackend> backend;
  std::shared_ptr<KorvaleAccountSessionStore> accountSessionStore;
  std::shared_ptr<SyncProviderProfileRepository> syncProfiles;
  std::shared_ptr<SyncWorkspaceSecretRepository> syncWorkspaces;
  std::shared_ptr<SyncRecoveryConfirmationRepository> syncRecoveryConfirmations;
  std::shared_ptr<SharedPreferencesPrivacyConsentRepository> privacyConsent;
  std::shared_ptr<SharedPreferencesAppAppearancePreferencesRepository> appearance;
  std::shared_ptr<SharedPreferencesAppShortcutPreferencesRepository> shortcutRepository;
  std::optional<AppShortcutPreferences> shortcutPreferences;
  PrivacyDocumentLinks privacyLinks;
  // Owned by the app object from now on; none when it failed to start.
  std::unique_ptr<SystemQuickLookupRuntime> runtime;
};

// The services of the process the app object works with.
struct KorvaleAppServices {
  AppClock* clock = nullptr;
  BackgroundWorkBudget* budget = nullptr;
  std::shared_ptr<KeyValuePreferences> preferences;
  std::shared_ptr<SecureCredentialStorage> secureStorage;
  UrlLauncher* urlLauncher = nullptr;
  MethodChannelRegistry* channels = nullptr;
  // Asks the platform to close the application (declining consent).
  std::function<void()> quit;
  // Whether to play the launch intro (the start-up does; tests of other screens may not).
  bool launchIntro = true;
};

class KorvaleApp final : public QWidget {
  Q_OBJECT
 public:
  KorvaleApp(KorvaleAppConfig config, KorvaleAppServices services, QWidget* parent = nullptr);
  ~KorvaleApp() override;

  const std::shared_ptr<KorvaleBackend>& backend() const { return _backend; }
  RootNavigator* navigator() const { return _navigator; }
  PrivacyConsentGate* consentGate() const { return _gate; }
  AppShell* shell() const { return _shell; }
  LaunchIntroOverlay* launchIntro() const { return _intro; }
  PhoneAccountController* phoneAccountController() const { return _phoneAccountController; }
  SystemQuickLookupRuntime* quickLookupRuntime() const { return _runtime.get(); }

  const std::optional<ExternalLookupRequest>& externalLookupRequest() const {
    return _externalLookupRequest;
  }
  const std::optional<ExternalLookupRequest>& processTextLookupRequest() const {
    return _processTextLookupRequest;
  }
  AppThemeMode themeMode() const { return _themeMode; }
  const AppTypographyPreferences& typographyPreferences() const { return _typographyPreferences; }
  const AppShortcutPreferences& shortcutPreferences() const { return *_shortcutPreferences; }
  QString quickLookupStatusLabel() const;

  // A link from outside: a look-up link becomes a request; others are offered to the sign-in
  // controllers first and dropped when nobody takes them.
  void routeIncomingLink(const QString& link, bool notify = true);
  void routeExternalLookup(const QString& link, bool notify = true);
  // Text selected in another application, as a quick look-up over the current screen.
  void routeProcessTextLookup(const std::optional<QString>& text);
  void routeProcessTextToDictionary(const std::optional<QString>& text);

  QCoro::Task<> loadAppearancePreferences();
  QCoro::Task<> updateTypographyPreferences(AppTypographyPreferences preferences);
  QCoro::Task<> updateThemeMode(AppThemeMode mode);
  QCoro::Task<> lockSyncAfterConsentWithdrawal();

 private:
  QWidget* buildShell(std::function<QCoro::Task<>()> openPrivacyCenter);
  AppShellConfig shellConfig() const;
  void rebuild();
  void applyAppearance();
  void installShortcutPreferences(std::optional<AppShortcutPreferences> preferences);
  void installExternalLookupSource();
  void installProcessTextSource();
  QCoro::Task<> routeIncomingLinkAsync(QString link, bool notify);
  QCoro::Task<QVariant> handleProcessTextMethodCall(QString method, QVariant argument);
  QCoro::Task<> takeInitialProcessText();

  KorvaleAppServices _services;
  AppClock& _clock;
  std::shared_ptr<KorvaleBackend> _backend;
  std::shared_ptr<KorvaleAccountSessionStore> _accountSessionStore;
  std::shared_ptr<SyncProviderProfileRepository> _syncProfiles;
  std::shared_ptr<SyncWorkspaceSecretRepository> _syncWorkspaces;
  std::shared_ptr<SyncRecoveryConfirmationRepository> _syncRecoveryConfirmations;
  std::shared_ptr<SharedPreferencesPrivacyConsentRepository> _privacyConsent;
  std::shared_ptr<SharedPreferencesAppAppearancePreferencesRepository> _appearancePreferences;
  std::shared_ptr<SharedPreferencesAppShortcutPreferencesRepository> _shortcutRepository;
  std::optional<AppShortcutPreferences> _shortcutPreferences;
  PrivacyDocumentLinks _privacyLinks;
  std::unique_ptr<SystemQuickLookupRuntime> _runtime;

  PhoneAccountController* _phoneAccountController = nullptr;
  WechatLoginController* _wechatLoginController = nullptr;
  ListeningCloudDriveAuthController* _listeningCloudAuthController = nullptr;

  AppThemeMode _themeMode = AppThemeMode::system;
  AppTypographyPreferences _typographyPreferences;
  int64_t _appearanceLoadGeneration = 0;
  int64_t _shortcutPreferencesGeneration = 0;

  ExternalLookupRequestRouter _externalLookupRouter;
  QMetaObject::Connection _externalLookupSubscription;
  std::optional<ExternalLookupRequest> _externalLookupRequest;
  std::optional<ExternalLookupRequest> _processTextLookupRequest;
  int64_t _nextProcessTextRequestId = kProcessTextLookupIdBase;
  bool _processTextSourceInstalled = false;

  QWidget* _background = nullptr;
  RootNavigator* _navigator = nullptr;
  PrivacyConsentGate* _gate = nullptr;
  QPointer<AppShell> _shell;
  LaunchIntroOverlay* _intro = nullptr;
  BackgroundActivityMonitor* _monitor = nullptr;
};

}  // namespace korvale::app
