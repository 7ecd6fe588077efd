// The main screen behind the privacy consent gate: four destinations (dictionary, listening,
// learning, account), each built on its first visit and kept alive, with a navigation rail on
// wide windows and a bottom bar on narrow ones. The shell owns the sync machinery of the running
// application (coordinator, automatic sync scheduler, sync history), turns look-up requests from
// outside into visible look-ups, takes the data-changed reports of every feature and preloads the
// learning destination in idle time.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "account/account_session.hpp"
#include "dictionary/external_lookup.hpp"
#include "settings/app_appearance_preferences.hpp"
#include "settings/app_settings_action.hpp"
#include "settings/app_shortcut_preferences.hpp"
#include "shared/app_clock.hpp"
#include "sync/sync_coordinator.hpp"
#include "sync/sync_history.hpp"
#include "sync/sync_preferences.hpp"

namespace korvale::app {

class AppAutoSyncScheduler;
class BackgroundWorkBudget;
class BottomNavigationBar;
class DestinationPlaceholderPage;
class KeyValuePreferences;
class KorvaleBackend;
class LazyDestinationStack;
class NavigationRail;
class SyncCoordinator;
class SyncProviderProfileRepository;
class SyncRecoveryConfirmationRepository;
class SyncWorkspaceSecretRepository;
class SyncedUserPreferencesBridge;
class SyncTrafficTracker;

struct AppShellConfig {
  std::shared_ptr<KorvaleBackend> backend;
  AccountSessionSnapshot accountSnapshot;
  std::function<QCoro::Task<>(QString)> signInWithPhone;
  std::function<QCoro::Task<>()> signOut;
  std::shared_ptr<SyncProviderProfileRepository> syncProfiles;
  std::shared_ptr<SyncWorkspaceSecretRepository> syncWorkspaces;
  std::shared_ptr<SyncRecoveryConfirmationRepository> syncRecoveryConfirmations;
  AppTypographyPreferences typography;
  std::function<QCoro::Task<>(AppTypographyPreferences)> updateTypography;
  AppThemeMode themeMode = AppThemeMode::system;
  std::function<QCoro::Task<>(AppThemeMode)> updateThemeMode;
  std::function<QCoro::Task<>()> reloadAppearance;
  std::function<QCoro::Task<>()> openPrivacyCenter;  // none when there is no privacy centre
  std::optional<ExternalLookupRequest> externalLookupRequest;
  std::optional<ExternalLookupRequest> processTextLookupRequest;
  QString quickLookupStatusLabel;
  std::optional<AppShortcutPreferences> shortcutPreferences;
  bool globalLookupSupported = true;
};

struct AppShellServices {
  AppClock* clock = nullptr;
  BackgroundWorkBudget* budget = nullptr;
  std::shared_ptr<KeyValuePreferences> preferences;
};

class AppShell final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideLayoutMinimumWidth = 600;

  AppShell(AppShellConfig config, AppShellServices services, QWidget* parent = nullptr);
  ~AppShell() override;

  // A new configuration from the app object (look-up requests, backend, repositories ...).
  void setConfig(AppShellConfig config);
  const AppShellConfig& config() const { return _config; }

  void selectDestination(int index);
  int selectedDestination() const { return _selectedDestination; }
  const QSet<int>& visitedDestinations() const { return _visitedDestinations; }
  bool isWideLayout() const { return _wide; }
  QWidget* destinationPage(int index) const;

  // Opens the dictionary destination on a look-up of `text` (nothing for text that normalises
  // to nothing).
  void openDictionaryLookup(const QString& text);
  // Shows a look-up over the current screen and completes when it closes.
  QCoro::Task<> showSelectionQuickLookup(ExternalLookupRequest request);
  QCoro::Task<> handleAppSettingsAction(AppSettingsAction action);
  // The look-up the dictionary destination shows now.
  std::optional<ExternalLookupRequest> dictionaryPageRequest() const;

  // Data-changed reports of the features; each refreshes what it touches and nudges sync.
  void dictionaryDataChanged();
  void listeningDataChanged();
  void listeningPlaybackProgressChanged();
  void reviewDataChanged();
  void wordbookDataChanged();
  void setReviewSessionImmersive(bool immersive);

  int dictionaryRevision() const { return _dictionaryRevision; }
  int reviewPageRevision() const { return _reviewPageRevision; }
  int learningRevision() const { return _learningRevision; }
  int listeningRevision() const { return _listeningRevision; }
  bool reviewPlanPreloaded() const { return _reviewPlanPreloaded; }

  SyncCoordinator* syncCoordinator() const { return _syncCoordinator; }
  AppAutoSyncScheduler* autoSyncScheduler() const { return _autoSyncScheduler.get(); }
  const SyncAutomationPreferences& syncAutomationPreferences() const {
    return _syncAutomationPreferences;
  }
  SyncHistoryRepository& syncHistory() const { return *_syncHistoryRepository; }
  QString syncLabel() const;
  QCoro::Task<> saveSyncAutomationPreferences(SyncAutomationPreferences preferences);
  QCoro::Task<> importSyncedUserPreferencesAfterSync();
  // The text a failed automatic run leaves in the sync history.
  static QString syncHistoryErrorMessage(std::exception_ptr failure);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void buildLayout();
  void applyLayout();
  void ensureBuilt(int index);
  void updateNavigation();
  void refreshDestinations();
  void endReviewImmersiveState();
  void requestReviewPageRefresh();
  void nudgeAutomaticSync();

  void installSyncCoordinator();
  void uninstallSyncCoordinator();
  QCoro::Task<> initializeCoordinator(QPointer<SyncCoordinator> coordinator);
  void syncCoordinatorChanged();
  void applyObservedSyncSnapshotChange();
  QCoro::Task<> automaticSyncRun();
  void recordSyncHistory(std::optional<QString> message, SyncHistoryOutcome outcome,
                         QDateTime startedAt);
  QCoro::Task<> startAutomaticSyncOnLaunch();
  void restoreAutoSyncBaselineFromHistory();
  void loadSyncAutomationPreferences();
  void applySyncAutomationPreferences(const SyncAutomationPreferences& preferences);
  void scheduleQuickLookupRequest(const std::optional<ExternalLookupRequest>& request);
  void revealExternalLookup(const ExternalLookupRequest& request);
  void scheduleReviewPlanPreload();
  QCoro::Task<> preloadReviewPlan();
  void applicationStateChanged(Qt::ApplicationState state);

  AppShellConfig _config;
  AppClock& _clock;
  BackgroundWorkBudget& _budget;
  std::shared_ptr<KeyValuePreferences> _preferences;

  int _selectedDestination = 0;
  QSet<int> _visitedDestinations{0};
  int _dictionaryRevision = 0;
  bool _shownAnnounced = false;
  int _reviewPageRevision = 0;
  int _learningRevision = 0;
  int _listeningRevision = 0;
  bool _reviewSessionImmersive = false;
  bool _pendingReviewRefresh = false;
  bool _pendingReviewPageRefresh = false;
  std::optional<ExternalLookupRequest> _dictionaryLookupRequest;
  int64_t _nextDictionaryLookupRequestId = kShellDictionaryLookupIdBase;
  int64_t _nextQuickLookupRequestId = kShellQuickLookupIdBase;
  int64_t _externalLookupRevealGeneration = 0;

  QPointer<SyncCoordinator> _syncCoordinator;
  std::unique_ptr<SyncedUserPreferencesBridge> _syncedUserPreferences;
  std::unique_ptr<AppAutoSyncScheduler> _autoSyncScheduler;
  std::unique_ptr<SyncHistoryRepository> _syncHistoryRepository;
  std::unique_ptr<SyncTrafficTracker> _syncTrafficTracker;
  std::unique_ptr<SyncAutomationPreferencesRepository> _syncAutomationPreferencesRepo;
  SyncAutomationPreferences _syncAutomationPreferences;
  bool _autoSyncReady = false;
  bool _automaticSyncRunning = false;
  bool _syncSnapshotRefreshScheduled = false;
  std::optional<int64_t> _lastObservedSyncSuccessAt;
  bool _observedAnySuccess = false;

  bool _reviewPlanPreloaded = false;
  TimerHandle _reviewPlanPreloadTimer;

  bool _wide = true;
  NavigationRail* _rail = nullptr;
  QWidget* _railDivider = nullptr;
  BottomNavigationBar* _bottomBar = nullptr;
  LazyDestinationStack* _stack = nullptr;
  QWidget* _content = nullptr;
};

}  // namespace korvale::app
