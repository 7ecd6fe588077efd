#include "shell/app_shell.hpp"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "core/korvale_backend.hpp"
#include "shared/app_page.hpp"
#include "shared/background_work_budget.hpp"
#include "shared/coroutines.hpp"
#include "shared/key_value_preferences.hpp"
#include "shared/root_navigator.hpp"
#include "shell/app_navigation.hpp"
#include "shell/destination_placeholder_page.hpp"
#include "shell/lazy_destination_stack.hpp"
#include "sync/app_auto_sync_scheduler.hpp"
#include "sync/sync_coordinator.hpp"
#include "sync/sync_repositories.hpp"
#include "theme/korvale_theme.hpp"

namespace korvale::app {
namespace {

constexpr Milliseconds kReviewPlanPreloadDelay{1200};

std::optional<int64_t> idOf(const std::optional<ExternalLookupRequest>& request) {
  return request ? std::optional(request->id) : std::nullopt;
}

// Whether a route above the home screen holds input the user has not saved; a look-up from
// outside then opens over it instead of closing it.
bool routesHoldUnsavedInput(RootNavigator* navigator) {
  if (!navigator) return false;
  for (QWidget* widget : navigator->findChildren<QWidget*>()) {
    if (widget->property("korvale.unsavedInput").toBool() && widget->isVisible()) return true;
  }
  return false;
}

std::unique_ptr<SyncAutomationPreferencesRepository> defaultSyncAutomationPreferencesRepository(
    std::shared_ptr<KeyValuePreferences> preferences) {
  try {
    return std::make_unique<SharedPreferencesSyncAutomationPreferencesRepository>(preferences);
  } catch (const KeyValuePreferencesUnavailable&) {
    return std::make_unique<InMemorySyncAutomationPreferencesRepository>();
  }
}

}  // namespace

AppShell::AppShell(AppShellConfig config, AppShellServices services, QWidget* parent)
    : QWidget(parent),
      _config(std::move(config)),
      _clock(services.clock ? *services.clock : systemClock()),
      _budget(services.budget ? *services.budget : backgroundWorkBudget()),
      _preferences(std::move(services.preferences)) {
  setObjectName(QStringLiteral("app-shell"));
  buildLayout();

  _syncAutomationPreferencesRepo = defaultSyncAutomationPreferencesRepository(_preferences);
  _syncHistoryRepository =
      std::make_unique<SharedPreferencesSyncHistoryRepository>(_preferences, _clock);
  _syncTrafficTracker = std::make_unique<SyncTrafficTracker>();
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &AppShell::applicationStateChanged);

  installSyncCoordinator();
  scheduleQuickLookupRequest(_config.processTextLookupRequest);

  const auto interval =
      _syncAutomationPreferences.enabled ? _syncAutomationPreferences.interval : Milliseconds(0);
  AppAutoSyncScheduler::Timing timing;
  timing.interval = interval;
  timing.minimumInterval = interval;
  QPointer<AppShell> self(this);
  _autoSyncScheduler = std::make_unique<AppAutoSyncScheduler>(
      AppAutoSyncScheduler::Callbacks{[this] {
                                        return _syncAutomationPreferences.enabled &&
                                               _syncCoordinator &&
                                               _syncCoordinator->hasProviderProfile();
                                      },
                                      [this] {
                                        if (!_syncCoordinator) return false;
                                        const auto phase = _syncCoordinator->snapshot().phase;
                                        return phase != SyncCoordinatorPhase::unlocking &&
                                               phase != SyncCoordinatorPhase::syncing;
                                      },
                                      [this] {
                                        if (!_syncCoordinator) return false;
                                        const auto phase = _syncCoordinator->snapshot().phase;
                                        return phase == SyncCoordinatorPhase::attention ||
                                               phase == SyncCoordinatorPhase::error;
                                      },
                                      [this]() { return automaticSyncRun(); }},
      _clock, timing);
  _autoSyncScheduler->start();
  _autoSyncReady = true;
  detach(startAutomaticSyncOnLaunch());
  scheduleReviewPlanPreload();
}

AppShell::~AppShell() {
  _budget.cancelWaits(this);
  _reviewPlanPreloadTimer.cancel();
  if (_autoSyncScheduler) _autoSyncScheduler->dispose();
  uninstallSyncCoordinator();
  if (_syncTrafficTracker) _syncTrafficTracker->dispose();
}

// ---- layout -------------------------------------------------------------------------------

void AppShell::buildLayout() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  _rail = new NavigationRail;
  _railDivider = new QWidget;
  _railDivider->setObjectName(QStringLiteral("navigation-divider"));
  _railDivider->setFixedWidth(1);
  _railDivider->setAttribute(Qt::WA_StyledBackground);
  _content = new QWidget;
  _content->setObjectName(QStringLiteral("mobile-app-shell-safe-area"));
  auto* contentLayout = new QVBoxLayout(_content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  _stack = new LazyDestinationStack(kAppDestinationCount, [this](int index) -> QWidget* {
    auto* page = new DestinationPlaceholderPage(index);
    if (index == int(AppDestination::dictionary)) page->setLookupRequest(dictionaryPageRequest());
    return page;
  });
  contentLayout->addWidget(_stack);
  row->addWidget(_rail);
  row->addWidget(_railDivider);
  row->addWidget(_content, 1);
  root->addLayout(row, 1);
  _bottomBar = new BottomNavigationBar;
  root->addWidget(_bottomBar);
  connect(_rail, &NavigationBarBase::destinationSelected, this, &AppShell::selectDestination);
  connect(_bottomBar, &NavigationBarBase::destinationSelected, this, &AppShell::selectDestination);
  applyLayout();
  refreshDestinations();
}

void AppShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout();
}

void AppShell::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Start-up time to the shell is read from this line.
  if (!std::exchange(_shownAnnounced, true)) qInfo().noquote() << "Korvale shell: shown";
}

void AppShell::applyLayout() {
  // Desktop platforms take the wide layout from 600 logical pixels.
  _wide = width() >= kWideLayoutMinimumWidth;
  const bool immersive =
      _reviewSessionImmersive && _selectedDestination == int(AppDestination::learning);
  _rail->setVisible(_wide && !immersive);
  _railDivider->setVisible(_wide && !immersive);
  _railDivider->setStyleSheet(
      QStringLiteral("background: %1;").arg(appNavigationDividerColor(this).name(QColor::HexArgb)));
  _bottomBar->setVisible(!_wide && !immersive);
  _content->setObjectName(_wide ? QStringLiteral("app-shell-content")
                                : QStringLiteral("mobile-app-shell-safe-area"));
}

void AppShell::updateNavigation() {
  _rail->setSelectedIndex(_selectedDestination);
  _bottomBar->setSelectedIndex(_selectedDestination);
  const QString tooltip = QStringLiteral("账号 · ") + syncLabel();
  _rail->setAccountTooltip(tooltip);
  _bottomBar->setAccountTooltip(tooltip);
}

void AppShell::refreshDestinations() {
  QSet<int> visited = _visitedDestinations;
  visited.insert(_selectedDestination);
  _stack->update(_selectedDestination, visited);
  if (auto* dictionary = qobject_cast<DestinationPlaceholderPage*>(
          _stack->page(int(AppDestination::dictionary)))) {
    dictionary->setLookupRequest(dictionaryPageRequest());
  }
  updateNavigation();
  applyLayout();
}

QWidget* AppShell::destinationPage(int index) const {
  return _stack->page(index);
}

std::optional<ExternalLookupRequest> AppShell::dictionaryPageRequest() const {
  return _dictionaryLookupRequest ? _dictionaryLookupRequest : _config.externalLookupRequest;
}

QString AppShell::syncLabel() const {
  return _syncCoordinator ? syncStatusLabel(_syncCoordinator->snapshot())
                          : syncStatusLabel(SyncCoordinatorSnapshot{});
}

// ---- navigation ---------------------------------------------------------------------------

void AppShell::selectDestination(int index) {
  if (index < 0 || index >= kAppDestinationCount) return;
  if (index != _selectedDestination) {
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
      focused->clearFocus();
    }
  }
  _selectedDestination = index;
  _visitedDestinations.insert(index);
  if (index != int(AppDestination::learning)) endReviewImmersiveState();
  refreshDestinations();
}

void AppShell::openDictionaryLookup(const QString& text) {
  const auto query = normalizeExternalLookupValue(text);
  if (!query) return;
  _dictionaryLookupRequest = ExternalLookupRequest{++_nextDictionaryLookupRequestId, *query,
                                                   ExternalLookupPresentation::results};
  endReviewImmersiveState();
  selectDestination(int(AppDestination::dictionary));
}

QCoro::Task<> AppShell::showSelectionQuickLookup(ExternalLookupRequest request) {
  auto* navigator = RootNavigator::of(this);
  if (!navigator) co_return;
  // The dictionary look-up dialog; its page comes with the dictionary screens.
  auto* dialog = new AlertDialog(
      request.query, QStringLiteral("词典页面将在后续版本中开放，届时会在这里显示查询结果。"));
  dialog->setObjectName(QStringLiteral("quick-lookup-dialog"));
  dialog->addAction(QStringLiteral("返回"), QStringLiteral("close-quick-lookup"), false,
                    QVariant());
  co_await navigator->showDialog(dialog);
}

QCoro::Task<> AppShell::handleAppSettingsAction(AppSettingsAction action) {
  QPointer<AppShell> self(this);
  switch (action) {
    case AppSettingsAction::privacy:
      if (_config.openPrivacyCenter) {
        const auto open = _config.openPrivacyCenter;
        co_await open();
      }
      co_return;
    case AppSettingsAction::dictionaryManagement:
    case AppSettingsAction::dictionaryGroups:
    case AppSettingsAction::dictionaryImport:
    case AppSettingsAction::dictionaryIndexCenter:
    case AppSettingsAction::dictionaryDisplay:
    case AppSettingsAction::shortcuts:
    case AppSettingsAction::learningPreferences:
    case AppSettingsAction::wordPreviewPreferences:
    case AppSettingsAction::eudicLearningImport:
    case AppSettingsAction::sync:
      // These screens are not part of this build yet; say so instead of doing nothing.
      if (self) {
        if (auto* navigator = RootNavigator::of(this)) {
          navigator->showMessage(QStringLiteral("该功能将在后续版本中开放"));
        }
      }
      co_return;
  }
}

void AppShell::endReviewImmersiveState() {
  _reviewSessionImmersive = false;
  if (_pendingReviewRefresh) {
    _pendingReviewRefresh = false;
    ++_dictionaryRevision;
    ++_learningRevision;
  }
  if (_pendingReviewPageRefresh) {
    _pendingReviewPageRefresh = false;
    ++_reviewPageRevision;
  }
}

void AppShell::requestReviewPageRefresh() {
  if (_reviewSessionImmersive) {
    _pendingReviewPageRefresh = true;
  } else {
    ++_reviewPageRevision;
  }
}

void AppShell::setReviewSessionImmersive(bool immersive) {
  if (immersive == _reviewSessionImmersive) return;
  if (immersive) {
    _reviewSessionImmersive = true;
  } else {
    endReviewImmersiveState();
  }
  applyLayout();
}

void AppShell::nudgeAutomaticSync() {
  if (_autoSyncScheduler) _autoSyncScheduler->localDataChanged();
}

void AppShell::dictionaryDataChanged() {
  requestReviewPageRefresh();
  ++_learningRevision;
  refreshDestinations();
  nudgeAutomaticSync();
}

void AppShell::listeningDataChanged() {
  ++_dictionaryRevision;
  requestReviewPageRefresh();
  ++_learningRevision;
  refreshDestinations();
  nudgeAutomaticSync();
}

void AppShell::listeningPlaybackProgressChanged() {
  ++_learningRevision;  // shows at the next rebuild
  nudgeAutomaticSync();
}

void AppShell::reviewDataChanged() {
  if (_reviewSessionImmersive) {
    _pendingReviewRefresh = true;
  } else {
    _pendingReviewRefresh = false;
    ++_dictionaryRevision;
    ++_learningRevision;
    refreshDestinations();
  }
  nudgeAutomaticSync();
}

void AppShell::wordbookDataChanged() {
  requestReviewPageRefresh();
  refreshDestinations();
  nudgeAutomaticSync();
}

// ---- configuration updates and look-ups from outside ---------------------------------------

void AppShell::setConfig(AppShellConfig config) {
  AppShellConfig old = std::exchange(_config, std::move(config));
  const bool backendChanged = old.backend != _config.backend;
  if (backendChanged) {
    ++_dictionaryRevision;
    ++_reviewPageRevision;
    ++_learningRevision;
    ++_listeningRevision;
    _reviewPlanPreloaded = false;
    scheduleReviewPlanPreload();
  }
  if (idOf(old.externalLookupRequest) != idOf(_config.externalLookupRequest) &&
      _config.externalLookupRequest) {
    _selectedDestination = int(AppDestination::dictionary);
    _visitedDestinations.insert(int(AppDestination::dictionary));
    _dictionaryLookupRequest.reset();
    endReviewImmersiveState();
    revealExternalLookup(*_config.externalLookupRequest);
    qInfo().noquote() << "Korvale shell: the dictionary destination shows look-up request"
                      << _config.externalLookupRequest->id;
  }
  if (idOf(old.processTextLookupRequest) != idOf(_config.processTextLookupRequest)) {
    scheduleQuickLookupRequest(_config.processTextLookupRequest);
  }
  if (backendChanged || old.syncProfiles != _config.syncProfiles ||
      old.syncWorkspaces != _config.syncWorkspaces) {
    uninstallSyncCoordinator();
    installSyncCoordinator();
  }
  refreshDestinations();
}

void AppShell::revealExternalLookup(const ExternalLookupRequest& request) {
  const int64_t generation = ++_externalLookupRevealGeneration;
  QTimer::singleShot(0, this, [this, generation, request] {
    if (generation != _externalLookupRevealGeneration ||
        idOf(_config.externalLookupRequest) != request.id) {
      return;
    }
    auto* navigator = RootNavigator::of(this);
    if (!navigator || !navigator->canPop()) return;
    if (routesHoldUnsavedInput(navigator)) {
      // Closing those routes would lose what the user typed: the look-up opens over them.
      detach(showSelectionQuickLookup(request));
      return;
    }
    navigator->popToFirst();
  });
}

void AppShell::scheduleQuickLookupRequest(const std::optional<ExternalLookupRequest>& request) {
  if (!request) return;
  const int64_t id = request->id;
  QTimer::singleShot(0, this, [this, id] {
    if (idOf(_config.processTextLookupRequest) != id) return;
    auto* navigator = RootNavigator::of(this);
    if (navigator && navigator->canPop() && !routesHoldUnsavedInput(navigator)) {
      navigator->popToFirst();
    }
    QTimer::singleShot(0, this, [this, id] {
      if (idOf(_config.processTextLookupRequest) != id) return;
      if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
      detach(showSelectionQuickLookup(*_config.processTextLookupRequest));
    });
  });
}

// ---- sync ----------------------------------------------------------------------------------

void AppShell::installSyncCoordinator() {
  // Without a local sync core the coordinator reports itself unavailable.
  _syncedUserPreferences = std::make_unique<SyncedUserPreferencesBridge>();
  _syncCoordinator = new UnavailableSyncCoordinator(this);
  _lastObservedSyncSuccessAt.reset();
  _observedAnySuccess = false;
  connect(_syncCoordinator, &SyncCoordinator::changed, this, &AppShell::syncCoordinatorChanged);
  detach(initializeCoordinator(_syncCoordinator));
}

QCoro::Task<> AppShell::initializeCoordinator(QPointer<SyncCoordinator> coordinator) {
  if (coordinator) co_await coordinator->initialize();
}

void AppShell::uninstallSyncCoordinator() {
  if (!_syncCoordinator) return;
  disconnect(_syncCoordinator, nullptr, this, nullptr);
  _syncCoordinator->dispose();
  _syncCoordinator->deleteLater();
  _syncCoordinator = nullptr;
}

void AppShell::syncCoordinatorChanged() {
  if (!_syncCoordinator) return;
  const SyncCoordinatorSnapshot& snapshot = _syncCoordinator->snapshot();
  const bool newSuccess =
      snapshot.lastSuccessAtMs &&
      (!_observedAnySuccess || snapshot.lastSuccessAtMs != _lastObservedSyncSuccessAt);
  if (_autoSyncReady && newSuccess) {
    if (snapshot.phase == SyncCoordinatorPhase::attention) {
      _autoSyncScheduler->retryIncompleteSync();
    } else {
      _autoSyncScheduler->externalSyncCompleted();
    }
  }
  if (_autoSyncReady) {
    if (snapshot.phase == SyncCoordinatorPhase::attention ||
        snapshot.phase == SyncCoordinatorPhase::error) {
      _autoSyncScheduler->retryIncompleteSync();
    }
    _autoSyncScheduler->availabilityChanged();
  }
  if (_syncSnapshotRefreshScheduled) return;
  _syncSnapshotRefreshScheduled = true;
  QTimer::singleShot(0, this, [this] {
    _syncSnapshotRefreshScheduled = false;
    applyObservedSyncSnapshotChange();
  });
}

void AppShell::applyObservedSyncSnapshotChange() {
  if (!_syncCoordinator) return;
  const auto lastSuccess = _syncCoordinator->snapshot().lastSuccessAtMs;
  const bool newSuccess =
      lastSuccess && (!_observedAnySuccess || lastSuccess != _lastObservedSyncSuccessAt);
  if (newSuccess) {
    if (auto* refreshable = dynamic_cast<KorvaleSyncRefreshableBackend*>(_config.backend.get())) {
      refreshable->invalidateAfterSync();
    }
    _observedAnySuccess = true;
    _lastObservedSyncSuccessAt = lastSuccess;
    ++_dictionaryRevision;
    ++_listeningRevision;
    requestReviewPageRefresh();
    ++_learningRevision;
  }
  refreshDestinations();
}

QCoro::Task<> AppShell::automaticSyncRun() {
  QPointer<AppShell> self(this);
  const std::function<bool()> shellGone = [self] { return !self; };
  co_await _budget.waitUntilIdle(this, shellGone, true);
  if (!self) co_return;
  _automaticSyncRunning = true;
  const QDateTime startedAt = _clock.localNow();
  QPointer<SyncCoordinator> coordinator = _syncCoordinator;
  std::exception_ptr failure;
  try {
    if (!coordinator) throw SyncCoordinatorException(QStringLiteral("同步中心已关闭"));
    co_await coordinator->prepareWorkspaceForSync();
    co_await coordinator->syncNow();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    try {
      const auto& snapshot = coordinator->snapshot();
      std::optional<QString> message;
      if (snapshot.phase == SyncCoordinatorPhase::attention) message = snapshot.message;
      recordSyncHistory(message, SyncHistoryOutcome::success, startedAt);
    } catch (...) {
      failure = std::current_exception();  // a success that cannot be written counts as failed
    }
  }
  if (failure) {
    try {
      recordSyncHistory(syncHistoryErrorMessage(failure), SyncHistoryOutcome::failure, startedAt);
    } catch (...) {
    }
  }
  _automaticSyncRunning = false;
  if (failure) std::rethrow_exception(failure);
}

void AppShell::recordSyncHistory(std::optional<QString> message, SyncHistoryOutcome outcome,
                                 QDateTime startedAt) {
  const QDateTime finishedAt = _clock.localNow();
  _syncHistoryRepository->append(SyncHistoryEntry{
      syncHistoryEntryId(finishedAt, SyncHistoryTrigger::automatic), SyncHistoryTrigger::automatic,
      outcome, startedAt, finishedAt, std::move(message)});
}

QString AppShell::syncHistoryErrorMessage(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SyncCoordinatorException& error) {
    return error.message();
  } catch (const KorvaleBackendException& error) {
    if (error.code() == QLatin1String("INVALID_ARGUMENT")) {
      return QStringLiteral("部分同步设置格式不兼容，请更新应用后重试。");
    }
    if (error.code() == QLatin1String("WORKSPACE_CLOSED")) {
      return QStringLiteral("本机数据尚未准备完成，请重新打开应用后重试。");
    }
    return QStringLiteral("本机同步数据处理失败，请稍后重试。");
  } catch (...) {
    return QStringLiteral("自动同步未完成");
  }
}

QCoro::Task<> AppShell::startAutomaticSyncOnLaunch() {
  QPointer<AppShell> self(this);
  // The coordinator was installed and initialised when it was made; the preferences and the
  // history are local reads.
  loadSyncAutomationPreferences();
  restoreAutoSyncBaselineFromHistory();
  if (self && _autoSyncScheduler) _autoSyncScheduler->appResumed();
  co_return;
}

void AppShell::restoreAutoSyncBaselineFromHistory() {
  try {
    const auto entries = _syncHistoryRepository->loadRecent(std::chrono::hours(24 * 30));
    std::optional<QDateTime> latest;
    for (const auto& entry : entries) {
      if (entry.outcome != SyncHistoryOutcome::success) continue;
      if (!latest || entry.finishedAt > *latest) latest = entry.finishedAt;
    }
    if (_autoSyncReady && latest) _autoSyncScheduler->seedLastSyncAt(latest->toMSecsSinceEpoch());
  } catch (...) {
  }
}

void AppShell::loadSyncAutomationPreferences() {
  try {
    _syncAutomationPreferences = _syncAutomationPreferencesRepo->load();
  } catch (...) {
    // The current preferences stay and are applied again.
  }
  applySyncAutomationPreferences(_syncAutomationPreferences);
}

void AppShell::applySyncAutomationPreferences(const SyncAutomationPreferences& preferences) {
  if (!_autoSyncReady) return;
  const Milliseconds interval = preferences.enabled ? preferences.interval : Milliseconds(0);
  _autoSyncScheduler->configure(interval, interval);
  _autoSyncScheduler->availabilityChanged();
}

QCoro::Task<> AppShell::saveSyncAutomationPreferences(SyncAutomationPreferences preferences) {
  _syncAutomationPreferencesRepo->save(preferences);  // a failure reaches the sync centre
  _syncAutomationPreferences = preferences;
  applySyncAutomationPreferences(preferences);
  co_return;
}

QCoro::Task<> AppShell::importSyncedUserPreferencesAfterSync() {
  QPointer<AppShell> self(this);
  co_await _syncedUserPreferences->importFromBackend();
  if (!self) co_return;
  loadSyncAutomationPreferences();
  if (_config.reloadAppearance) co_await _config.reloadAppearance();
  if (!self) co_return;
  ++_dictionaryRevision;
  ++_listeningRevision;
  requestReviewPageRefresh();
  ++_learningRevision;
  refreshDestinations();
}

void AppShell::applicationStateChanged(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive && _autoSyncScheduler) _autoSyncScheduler->appResumed();
}

// ---- preloading ----------------------------------------------------------------------------

void AppShell::scheduleReviewPlanPreload() {
  QTimer::singleShot(0, this, [this] {
    if (_reviewPlanPreloaded) return;
    _reviewPlanPreloadTimer =
        _clock.startTimer(kReviewPlanPreloadDelay, [this] { detach(preloadReviewPlan()); });
  });
}

QCoro::Task<> AppShell::preloadReviewPlan() {
  QPointer<AppShell> self(this);
  const std::function<bool()> shellGone = [self] { return !self; };
  co_await _budget.waitUntilIdle(this, shellGone, false);
  if (!self || _reviewPlanPreloaded) co_return;
  _reviewPlanPreloaded = true;
  _visitedDestinations.insert(int(AppDestination::learning));
  refreshDestinations();
}

}  // namespace korvale::app
