#include "app_fixture.hpp"

#include <qcoro/qcorotask.h>

#include "account/account_session_store.hpp"
#include "coroutine_wait.hpp"
#include "privacy/privacy_consent_repository.hpp"
#include "sync/sync_repositories.hpp"
#include "sync/sync_secret_store.hpp"

namespace korvale::app::testing {

AppFixture::AppFixture(AppFixtureOptions options) : _options(std::move(options)) {
  preferences = std::make_shared<KeyValuePreferences>(folder.file("shared_preferences.json"));
  if (_options.consentGiven) {
    SharedPreferencesPrivacyConsentRepository(preferences).accept(clock.utcNowMs());
  }
  SharedPreferencesAppAppearancePreferencesRepository(preferences)
      .saveThemeMode(_options.themeMode);
  if (!_options.backend) _options.backend = std::make_shared<ClosingRecorderBackend>();
}

AppFixture::~AppFixture() {
  _app.reset();
  drainEvents();
}

void AppFixture::build() {
  auto secrets = createDefaultSyncSecretStore(keyring, preferences);
  KorvaleAppConfig config;
  config.backend = _options.backend;
  config.accountSessionStore = std::make_shared<KorvaleAccountSessionStore>(secrets);
  config.syncProfiles = std::make_shared<SyncProviderProfileRepository>(secrets);
  config.syncWorkspaces = std::make_shared<SyncWorkspaceSecretRepository>(secrets);
  config.syncRecoveryConfirmations = std::make_shared<SyncRecoveryConfirmationRepository>(secrets);
  config.privacyConsent = std::make_shared<SharedPreferencesPrivacyConsentRepository>(preferences);
  config.appearance =
      std::make_shared<SharedPreferencesAppAppearancePreferencesRepository>(preferences);
  config.shortcutRepository = std::make_shared<SharedPreferencesAppShortcutPreferencesRepository>(
      preferences, AppShortcutPlatform::windows);
  if (_options.withRuntime) {
    links.setLaunchLink(_options.launchLink);
    config.runtime = std::make_unique<SystemQuickLookupRuntime>(
        std::nullopt, AppShortcutPlatform::windows, &links);
    testing::waitFor(config.runtime->start());
  }
  KorvaleAppServices services;
  services.clock = &clock;
  services.budget = &budget;
  services.preferences = preferences;
  services.secureStorage = keyring;
  services.channels = &channels;
  services.quit = [this] { ++quitRequests; };
  services.launchIntro = _options.launchIntro;
  _app = std::make_unique<KorvaleApp>(std::move(config), std::move(services));
  _app->resize(1280, 720);
  _app->show();
  drainEvents();
}

}  // namespace korvale::app::testing
