#include "korvale_app.hpp"

#include <QApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include "account/account_session_store.hpp"
#include "account/phone_account_controller.hpp"
#include "core/korvale_backend.hpp"
#include "dictionary/system_quick_lookup_runtime.hpp"
#include "listening/listening_cloud_drive_auth_controller.hpp"
#include "privacy/privacy_consent_gate.hpp"
#include "shared/background_activity_monitor.hpp"
#include "shared/background_work_budget.hpp"
#include "shared/coroutines.hpp"
#include "shared/gradient_background.hpp"
#include "shared/launch_intro_overlay.hpp"
#include "shared/method_channel.hpp"
#include "shared/root_navigator.hpp"
#include "sync/native_sync_local_engine.hpp"
#include "sync/sync_secret_store.hpp"
#include "theme/korvale_theme.hpp"
#include "theme/system_theme.hpp"

namespace korvale::app {
namespace {

QCoro::Task<> nothingToDo() {
  co_return;
}

const QString kProcessTextChannel = QStringLiteral("com.korvale.darurid/process_text");

// Chinese (China) for the whole application, with Qt's own texts of its standard controls.
void installChineseLocale() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  auto* translator = new QTranslator(qApp);
  if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
  }
}

std::optional<QString> argumentText(const QVariant& argument) {
  if (!argument.isValid() || argument.isNull()) return std::nullopt;
  return argument.toString();
}

}  // namespace

KorvaleApp::KorvaleApp(KorvaleAppConfig config, KorvaleAppServices services, QWidget* parent)
    : QWidget(parent),
      _services(std::move(services)),
      _clock(_services.clock ? *_services.clock : systemClock()),
      _backend(std::move(config.backend)),
      _accountSessionStore(std::move(config.accountSessionStore)),
      _syncProfiles(std::move(config.syncProfiles)),
      _syncWorkspaces(std::move(config.syncWorkspaces)),
      _syncRecoveryConfirmations(std::move(config.syncRecoveryConfirmations)),
      _privacyConsent(std::move(config.privacyConsent)),
      _appearancePreferences(std::move(config.appearance)),
      _shortcutRepository(std::move(config.shortcutRepository)),
      _privacyLinks(config.privacyLinks),
      _runtime(std::move(config.runtime)) {
  setObjectName(QStringLiteral("korvale-app"));
  installChineseLocale();
  if (!_services.budget) _services.budget = &backgroundWorkBudget();

  // The account controllers over the account store of the entry point; the cloud-drive sign-in
  // over a secret store of its own.
  _phoneAccountController = new PhoneAccountController(_accountSessionStore, _clock, this);
  connect(_phoneAccountController, &PhoneAccountController::changed, this, &KorvaleApp::rebuild);
  _wechatLoginController = new WechatLoginController(_accountSessionStore, QString(), this);
  connect(_wechatLoginController, &WechatLoginController::changed, this, &KorvaleApp::rebuild);
  _listeningCloudAuthController = new ListeningCloudDriveAuthController(
      createDefaultSyncSecretStore(_services.secureStorage, _services.preferences), this);
  installShortcutPreferences(config.shortcutPreferences);

  // The frame: gradient background, the root navigator with the consent gate as its home,
  // the launch intro over everything, and the activity monitor watching it all.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _background = new KorvaleGradientBackground;
  layout->addWidget(_background);
  auto* backgroundLayout = new QVBoxLayout(_background);
  backgroundLayout->setContentsMargins(0, 0, 0, 0);
  _navigator = new RootNavigator;
  backgroundLayout->addWidget(_navigator);
  PrivacyConsentGate::Config gateConfig;
  gateConfig.repository = _privacyConsent;
  gateConfig.contentBuilder = [this](PrivacyConsentGate::OpenPrivacyCenter open) {
    return buildShell(std::move(open));
  };
  gateConfig.links = _privacyLinks;
  gateConfig.consentWithdrawn = [this]() { return lockSyncAfterConsentWithdrawal(); };
  gateConfig.decline = _services.quit;
  gateConfig.clock = &_clock;
  gateConfig.urlLauncher = _services.urlLauncher;
  _gate = new PrivacyConsentGate(std::move(gateConfig));
  _navigator->setHome(_gate);
  applyAppearance();
  if (_services.launchIntro) _intro = new LaunchIntroOverlay(_clock, this);
  _monitor = new BackgroundActivityMonitor(this, *_services.budget);

  if (_runtime) {
    connect(_runtime.get(), &SystemQuickLookupRuntime::shortcutStateChanged, this,
            &KorvaleApp::rebuild);
  }
  installExternalLookupSource();
  installProcessTextSource();
  detach(loadAppearancePreferences());
}

KorvaleApp::~KorvaleApp() {
  if (_backend) detach(_backend->close());  // not awaited: the process is ending
  QObject::disconnect(_externalLookupSubscription);
  if (_processTextSourceInstalled && _services.channels) {
    _services.channels->setApplicationHandler(kProcessTextChannel, nullptr);
    _processTextSourceInstalled = false;
  }
  if (_listeningCloudAuthController) _listeningCloudAuthController->dispose();
  if (_runtime) {
    disconnect(_runtime.get(), nullptr, this, nullptr);
    _runtime->dispose();
  }
  // The shell and the gate go before the controllers they read.
  delete _navigator;
  _navigator = nullptr;
}

QString KorvaleApp::quickLookupStatusLabel() const {
  return _runtime ? _runtime->statusLabel() : QStringLiteral("应用链接查词已配置");
}

// ---- frame, appearance and shell -----------------------------------------------------------

void KorvaleApp::applyAppearance() {
  const auto& family = choice(_typographyPreferences.chineseFontFamily);
  const bool dark = _themeMode == AppThemeMode::dark ||
                    (_themeMode == AppThemeMode::system && systemPrefersDark());
  KorvaleTheme theme = dark ? KorvaleTheme::dark(family.fontFamily, family.fontFamilyFallback)
                            : KorvaleTheme::light(family.fontFamily, family.fontFamilyFallback);
  const double textScale = scale(_typographyPreferences.chineseTextSize);
  // Every text of the application is scaled by the Chinese text size.
  QFont font = QApplication::font();
  if (family.fontFamily) {
    QStringList families{*family.fontFamily};
    families << family.fontFamilyFallback;
    font.setFamilies(families);
  }
  font.setPixelSize(int(std::lround(14 * textScale)));
  setFont(font);
  ThemeScope::install(this, std::move(theme), textScale);
  AppTypography::install(this, _typographyPreferences);
}

QWidget* KorvaleApp::buildShell(std::function<QCoro::Task<>()> openPrivacyCenter) {
  AppShellConfig config = shellConfig();
  config.openPrivacyCenter = std::move(openPrivacyCenter);
  AppShellServices services{&_clock, _services.budget, _services.preferences};
  _shell = new AppShell(std::move(config), services);
  return _shell;
}

AppShellConfig KorvaleApp::shellConfig() const {
  AppShellConfig config;
  if (_shell) config = _shell->config();  // keeps the privacy-centre operation of the gate
  config.backend = _backend;
  config.accountSnapshot = _phoneAccountController->snapshot();
  // Plain lambdas that hand back the controller's own coroutines: a coroutine lambda would
  // outlive its captures once the configuration is replaced.
  QPointer<PhoneAccountController> phone(_phoneAccountController);
  config.signInWithPhone = [phone](QString number) {
    return phone ? phone->signInWithPhone(number) : QCoro::Task<>(nothingToDo());
  };
  config.signOut = [phone]() { return phone ? phone->signOut() : QCoro::Task<>(nothingToDo()); };
  config.syncProfiles = _syncProfiles;
  config.syncWorkspaces = _syncWorkspaces;
  config.syncRecoveryConfirmations = _syncRecoveryConfirmations;
  config.typography = _typographyPreferences;
  auto* self = const_cast<KorvaleApp*>(this);
  config.updateTypography = [self](AppTypographyPreferences p) {
    return self->updateTypographyPreferences(p);
  };
  config.themeMode = _themeMode;
  config.updateThemeMode = [self](AppThemeMode mode) { return self->updateThemeMode(mode); };
  config.reloadAppearance = [self]() { return self->loadAppearancePreferences(); };
  config.externalLookupRequest = _externalLookupRequest;
  config.processTextLookupRequest = _processTextLookupRequest;
  config.quickLookupStatusLabel = quickLookupStatusLabel();
  config.shortcutPreferences = _shortcutPreferences;
  config.globalLookupSupported = true;
  return config;
}

void KorvaleApp::rebuild() {
  if (_shell) _shell->setConfig(shellConfig());
}

QCoro::Task<> KorvaleApp::loadAppearancePreferences() {
  QPointer<KorvaleApp> self(this);
  const int64_t generation = ++_appearanceLoadGeneration;
  if (!_appearancePreferences) co_return;
  try {
    const auto typography = _appearancePreferences->loadTypographyPreferences();
    const auto mode = _appearancePreferences->loadThemeMode();
    if (!self || generation != _appearanceLoadGeneration) co_return;
    _typographyPreferences = typography;
    _themeMode = mode;
    applyAppearance();
    rebuild();
  } catch (...) {
    // The current appearance stays.
  }
}

QCoro::Task<> KorvaleApp::updateTypographyPreferences(AppTypographyPreferences preferences) {
  if (preferences == _typographyPreferences) co_return;
  const int64_t generation = ++_appearanceLoadGeneration;
  const AppTypographyPreferences previous = _typographyPreferences;
  _typographyPreferences = preferences;
  applyAppearance();
  rebuild();
  try {
    _appearancePreferences->saveTypographyPreferences(preferences);
  } catch (...) {
    if (generation == _appearanceLoadGeneration) {
      _typographyPreferences = previous;
      applyAppearance();
      rebuild();
    }
    throw;
  }
}

QCoro::Task<> KorvaleApp::updateThemeMode(AppThemeMode mode) {
  if (mode == _themeMode) co_return;
  const int64_t generation = ++_appearanceLoadGeneration;
  const AppThemeMode previous = _themeMode;
  _themeMode = mode;
  applyAppearance();
  rebuild();
  try {
    _appearancePreferences->saveThemeMode(mode);
  } catch (...) {
    if (generation == _appearanceLoadGeneration) {
      _themeMode = previous;
      applyAppearance();
      rebuild();
    }
    throw;
  }
}

void KorvaleApp::installShortcutPreferences(std::optional<AppShortcutPreferences> preferences) {
  const AppShortcutPlatform platform = _shortcutRepository
                                           ? _shortcutRepository->platform()
                                           : effectiveAppShortcutPlatformForTargetPlatform();
  if (!preferences || preferences->platform() != platform) {
    preferences = AppShortcutPreferences::defaultsFor(platform);
  }
  _shortcutPreferences = preferences;
  ++_shortcutPreferencesGeneration;
}

QCoro::Task<> KorvaleApp::lockSyncAfterConsentWithdrawal() {
  auto* capable = dynamic_cast<KorvaleSyncCapableBackend*>(_backend.get());
  if (!capable) co_return;
  try {
    co_await capable->syncLocalEngine().lock();
  } catch (const std::exception& error) {
    // The consent is withdrawn either way; a backend that cannot lock is reported, not fatal.
    qWarning().noquote() << "Korvale: locking sync after the consent withdrawal failed:"
                         << error.what();
  }
}

// ---- look-ups from outside -----------------------------------------------------------------

void KorvaleApp::installExternalLookupSource() {
  if (!_runtime) return;
  _externalLookupSubscription = connect(_runtime.get(), &SystemQuickLookupRuntime::links, this,
                                        [this](const QString& link) { routeIncomingLink(link); });
  if (const auto initial = _runtime->takeInitialLink()) routeIncomingLink(*initial, false);
}

void KorvaleApp::routeIncomingLink(const QString& link, bool notify) {
  if (parseExternalLookupValue(link)) {
    routeExternalLookup(link, notify);
  } else {
    detach(routeIncomingLinkAsync(link, notify));
  }
}

QCoro::Task<> KorvaleApp::routeIncomingLinkAsync(QString link, bool notify) {
  QPointer<KorvaleApp> self(this);
  if (co_await _wechatLoginController->handleIncomingLink(link)) co_return;
  if (!self) co_return;
  if (co_await _listeningCloudAuthController->handleIncomingLink(link)) co_return;
  if (self) routeExternalLookup(link, notify);
}

void KorvaleApp::routeExternalLookup(const QString& link, bool notify) {
  const auto request = _externalLookupRouter.route(link);
  if (!request) return;
  _externalLookupRequest = request;
  // The id only: the looked-up text stays out of the log.
  qInfo().noquote() << "Korvale link: look-up request" << request->id << "for the dictionary";
  if (notify) rebuild();
}

void KorvaleApp::routeProcessTextLookup(const std::optional<QString>& text) {
  const auto query = normalizeDictionaryQuickLookupText(text);
  if (!query) return;
  _processTextLookupRequest = ExternalLookupRequest{++_nextProcessTextRequestId, *query,
                                                    ExternalLookupPresentation::results};
  rebuild();
}

void KorvaleApp::routeProcessTextToDictionary(const std::optional<QString>& text) {
  const auto cleaned = normalizeDictionaryQuickLookupText(text);
  const auto value = cleaned ? normalizeExternalLookupValue(*cleaned) : std::nullopt;
  if (value) routeExternalLookup(buildExternalLookupLink(*value), true);
}

void KorvaleApp::installProcessTextSource() {
  if (!_services.channels) return;
  _processTextSourceInstalled = true;
  _services.channels->setApplicationHandler(kProcessTextChannel,
                                            [this](QString method, QVariant argument) {
                                              return handleProcessTextMethodCall(method, argument);
                                            });
  QTimer::singleShot(0, this, [this] { detach(takeInitialProcessText()); });
}

QCoro::Task<> KorvaleApp::takeInitialProcessText() {
  QPointer<KorvaleApp> self(this);
  try {
    const QVariant text = co_await _services.channels->invokeOnPlatform(
        kProcessTextChannel, QStringLiteral("takeInitialProcessText"));
    if (self) routeProcessTextLookup(argumentText(text));
  } catch (...) {
    // No platform side serves the channel here; nothing was shared.
  }
}

QCoro::Task<QVariant> KorvaleApp::handleProcessTextMethodCall(QString method, QVariant argument) {
  if (method == QLatin1String("processText")) {
    routeProcessTextLookup(argumentText(argument));
    co_return QVariant();
  }
  if (method == QLatin1String("openExternalLookupInApp")) {
    routeProcessTextToDictionary(argumentText(argument));
    co_return QVariant();
  }
  // The selection look-up services answer with the dictionary screens.
  throw MissingPluginException(method, kProcessTextChannel);
}

}  // namespace korvale::app
