#include "app_main.hpp"

#include <QDebug>

#include "account/account_session_store.hpp"
#include "core/backend_factory_native.hpp"
#include "core/korvale_backend.hpp"
#include "core/startup_backend_wait.hpp"
#include "dictionary/system_quick_lookup_runtime.hpp"
#include "korvale_app.hpp"
#include "privacy/privacy_consent_repository.hpp"
#include "settings/app_appearance_preferences.hpp"
#include "settings/app_shortcut_preferences.hpp"
#include "shared/app_clock.hpp"
#include "shared/key_value_preferences.hpp"
#include "startup_screens.hpp"
#include "sync/sync_repositories.hpp"
#include "sync/sync_secret_store.hpp"

namespace korvale::app {
namespace {

// The text form of a failure for the failure screen.
QString describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const KorvaleBackendException& error) {
    return error.toString();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("未知错误");
  }
}

bool isStorageProtectionFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const NativeStorageProtectionException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Closes the backend and then disposes of the runtime; failures of either are ignored, and the
// runtime is disposed even when closing the backend failed.
QCoro::Task<> disposeFailedStartup(std::shared_ptr<KorvaleBackend> backend,
                                   std::unique_ptr<SystemQuickLookupRuntime> runtime) {
  if (backend) {
    try {
      co_await backend->close();
    } catch (...) {
    }
  }
  if (runtime) {
    try {
      co_await runtime->dispose();
    } catch (...) {
    }
  }
}

void progress(const char* step, const char* state) {
  qInfo().noquote() << "Korvale startup:" << step << state;
}

}  // namespace

QCoro::Task<int> restorePersistentImportDirectoryAccess() {
  co_return 0;
}

QCoro::Task<> korvaleMain(StartupEnvironment env) {
  AppClock& clock = env.clock ? *env.clock : systemClock();
  StartupLoadingScreen* loading = new StartupLoadingScreen(false);
  QPointer<StartupLoadingScreen> loadingGuard(loading);
  env.setRootView(loading);

  std::shared_ptr<KorvaleBackend> backend;
  std::unique_ptr<SystemQuickLookupRuntime> runtime;
  std::exception_ptr failure;
  try {
    // Step 3-4: the shortcut preferences, their defaults on any failure.
    const AppShortcutPlatform platform = effectiveAppShortcutPlatformForTargetPlatform();
    std::shared_ptr<KeyValuePreferences> preferences;
    try {
      preferences = env.openPreferences ? env.openPreferences()
                                        : openApplicationPreferences(env.applicationSupportFolder);
    } catch (...) {
      preferences = nullptr;
    }
    auto shortcutRepository =
        std::make_shared<SharedPreferencesAppShortcutPreferencesRepository>(preferences, platform);
    const AppShortcutPreferences shortcuts =
        loadShortcutPreferencesBestEffort(platform, *shortcutRepository);

    // Step 5-6: the quick-look-up runtime, best effort.
    runtime = std::make_unique<SystemQuickLookupRuntime>(
        shortcuts.bindingFor(AppShortcutAction::globalLookup), platform, env.linkSource);
    if (!co_await startSystemQuickLookupBestEffort(*runtime, clock)) runtime.reset();

    const PrivacyDocumentLinks links = PrivacyDocumentLinks::fromEnvironment();
    if (env.verifyStorageProtection) {
      co_await env.verifyStorageProtection();
    } else {
      co_await verifyNativeStorageProtection();
    }
    co_await restorePersistentImportDirectoryAccess();

    // Step 11-12: the backend, with the slow-start text after 20 seconds.
    progress("open backend", "begin");
    QCoro::Task<std::shared_ptr<KorvaleBackend>> opening;
    if (env.createBackend) {
      opening = env.createBackend();
    } else {
      opening = createPlatformBackend(env.applicationSupportFolder);
    }
    const std::function<void()> showSlowStart = [loadingGuard] {
      if (loadingGuard) loadingGuard->setSlowStart(true);
    };
    backend = co_await waitForStartupBackend(std::move(opening), true, showSlowStart, clock);
    progress("open backend", "complete");

    // Step 13-15: one secret store for the account session and the three sync repositories.
    auto secrets = createDefaultSyncSecretStore(env.secureStorage, preferences);
    KorvaleAppConfig config;
    config.backend = backend;
    config.accountSessionStore = std::make_shared<KorvaleAccountSessionStore>(secrets);
    config.syncProfiles = std::make_shared<SyncProviderProfileRepository>(secrets);
    config.syncWorkspaces = std::make_shared<SyncWorkspaceSecretRepository>(secrets);
    config.syncRecoveryConfirmations =
        std::make_shared<SyncRecoveryConfirmationRepository>(secrets);
    config.privacyConsent =
        std::make_shared<SharedPreferencesPrivacyConsentRepository>(preferences);
    config.appearance =
        std::make_shared<SharedPreferencesAppAppearancePreferencesRepository>(preferences);
    config.shortcutRepository = shortcutRepository;
    config.shortcutPreferences = shortcuts;
    config.privacyLinks = links;
    config.runtime = std::move(runtime);

    // Step 16: the app object.
    KorvaleAppServices services;
    services.clock = &clock;
    services.preferences = preferences;
    services.secureStorage = env.secureStorage;
    services.urlLauncher = env.urlLauncher;
    services.channels = env.channels;
    services.quit = env.quit;
    services.launchIntro = env.launchIntro;
    env.setRootView(new KorvaleApp(std::move(config), std::move(services)));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }

  const bool storage = isStorageProtectionFailure(failure);
  co_await disposeFailedStartup(std::move(backend), std::move(runtime));
  if (storage) {
    env.setRootView(new StorageProtectionFailureScreen());
    co_return;
  }
  qCritical().noquote() << "Korvale startup failed while preparing the application runtime:"
                        << describe(failure);
  env.setRootView(new StartupFailureScreen(describe(failure)));
}

}  // namespace korvale::app
