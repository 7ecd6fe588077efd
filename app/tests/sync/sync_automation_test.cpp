#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "coroutine_wait.hpp"
#include "fake_clock.hpp"
#include "shared/completer.hpp"
#include "shared/key_value_preferences.hpp"
#include "sync/app_auto_sync_scheduler.hpp"
#include "sync/sync_coordinator.hpp"
#include "sync/sync_history.hpp"
#include "sync/sync_preferences.hpp"
#include "test_folders.hpp"

namespace korvale::app {
namespace {

using namespace std::chrono;
using testing::FakeClock;

struct StoredPreferencesCase {
  const char* name;
  std::optional<bool> enabled;
  std::optional<int64_t> minutes;
  std::optional<int64_t> defaultsVersion;
  bool expectEnabled;
  int64_t expectMinutes;
};

class StoredAutomation : public ::testing::TestWithParam<StoredPreferencesCase> {};

TEST_P(StoredAutomation, LoadsNormalisedValues) {
  const auto& c = GetParam();
  testing::TestFolder folder;
  auto store = std::make_shared<KeyValuePreferences>(folder.file("prefs.json"));
  if (c.enabled) store->setBool(QStringLiteral("korvale.sync.automation.enabled.v1"), *c.enabled);
  if (c.minutes)
    store->setInt(QStringLiteral("korvale.sync.automation.intervalMinutes.v1"), *c.minutes);
  if (c.defaultsVersion) {
    store->setInt(QStringLiteral("korvale.sync.automation.defaultsVersion.v1"), *c.defaultsVersion);
  }
  SharedPreferencesSyncAutomationPreferencesRepository repository(store);
  const auto loaded = repository.load();
  EXPECT_EQ(loaded.enabled, c.expectEnabled) << c.name;
  EXPECT_EQ(duration_cast<minutes>(loaded.interval).count(), c.expectMinutes) << c.name;
  EXPECT_EQ(store->getInt(QStringLiteral("korvale.sync.automation.defaultsVersion.v1")), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredAutomation,
    ::testing::Values(StoredPreferencesCase{"fresh install", {}, {}, {}, true, 15},
                      StoredPreferencesCase{"old defaults", false, 60, 1, true, 15},
                      StoredPreferencesCase{"disabled hourly", false, 60, 2, false, 60},
                      StoredPreferencesCase{"ninety minutes", true, 90, 2, true, 15},
                      StoredPreferencesCase{"zero", true, 0, 2, true, 15},
                      StoredPreferencesCase{"over thirty days", true, 43260, 2, true, 15},
                      StoredPreferencesCase{"two hours", true, 120, 2, true, 120},
                      StoredPreferencesCase{"missing flag", {}, 30, 2, true, 30}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(SyncHistory, KeepsSevenDaysAndEightyEntriesNewestFirst) {
  testing::TestFolder folder;
  FakeClock clock(1'780'000'000'000);
  SharedPreferencesSyncHistoryRepository history(
      std::make_shared<KeyValuePreferences>(folder.file("prefs.json")), clock);
  auto entry = [&](int64_t finishedAgoMs, SyncHistoryOutcome outcome) {
    const QDateTime finished = QDateTime::fromMSecsSinceEpoch(clock.utcNowMs() - finishedAgoMs);
    return SyncHistoryEntry{syncHistoryEntryId(finished, SyncHistoryTrigger::automatic),
                            SyncHistoryTrigger::automatic,
                            outcome,
                            finished.addSecs(-3),
                            finished,
                            std::nullopt};
  };
  history.append(entry(7LL * 86'400'000 + 1000, SyncHistoryOutcome::success));
  EXPECT_TRUE(history.loadRecent(hours(24 * 30)).isEmpty());  // older than 7 days: gone
  for (int i = 100; i > 0; --i) history.append(entry(i * 1000, SyncHistoryOutcome::failure));
  const auto recent = history.loadRecent(hours(1));
  ASSERT_EQ(recent.size(), 80);
  EXPECT_GT(recent.first().finishedAt, recent.last().finishedAt);
}

TEST(SyncHistory, TheLastDayShowsWhatFinishedWithinIt) {
  testing::TestFolder folder;
  FakeClock clock(1'780'000'000'000);
  SharedPreferencesSyncHistoryRepository history(
      std::make_shared<KeyValuePreferences>(folder.file("prefs.json")), clock);
  for (int64_t hoursAgo : {23, 25}) {
    const QDateTime finished =
        QDateTime::fromMSecsSinceEpoch(clock.utcNowMs() - hoursAgo * 3'600'000);
    history.append({syncHistoryEntryId(finished, SyncHistoryTrigger::manual),
                    SyncHistoryTrigger::manual, SyncHistoryOutcome::success, finished, finished,
                    QStringLiteral("done")});
  }
  const auto lastDay = history.loadRecent(hours(24));
  ASSERT_EQ(lastDay.size(), 1);
  EXPECT_EQ(lastDay.first().message, QStringLiteral("done"));
  EXPECT_EQ(history.loadRecent(hours(24 * 30)).size(), 2);
}

TEST(SyncHistory, UnreadableTextsAndEntriesAreSkipped) {
  testing::TestFolder folder;
  FakeClock clock(1'780'000'000'000);
  auto store = std::make_shared<KeyValuePreferences>(folder.file("prefs.json"));
  SharedPreferencesSyncHistoryRepository history(store, clock);
  const QString key = QStringLiteral("korvale.sync.history.entries.v1");
  for (const QString& text : {QString(), QStringLiteral("not json"), QStringLiteral("{}")}) {
    store->setString(key, text);
    EXPECT_TRUE(history.loadRecent(hours(24)).isEmpty());
  }
  const QString finished =
      QDateTime::fromMSecsSinceEpoch(clock.utcNowMs() - 1000).toUTC().toString(Qt::ISODateWithMs);
  store->setString(key, QStringLiteral("[{\"id\":\"1-manual\",\"trigger\":\"manual\",\"outcome\":"
                                       "\"success\",\"startedAt\":\"%1\",\"finishedAt\":\"%1\","
                                       "\"message\":\"\"},{\"id\":\"2\",\"trigger\":\"Manual\","
                                       "\"outcome\":\"success\",\"startedAt\":\"%1\","
                                       "\"finishedAt\":\"%1\"}]")
                            .arg(finished));
  const auto loaded = history.loadRecent(hours(24));
  ASSERT_EQ(loaded.size(), 1);
  EXPECT_EQ(loaded.first().message, std::nullopt);
  EXPECT_FALSE(loaded.first().toJson().contains(QStringLiteral("message")));
}

// A scheduler over a fake clock whose runs succeed, fail or stay open as the test says.
struct SchedulerFixture {
  FakeClock clock{1'780'000'000'000};
  bool enabled = true;
  bool canStart = true;
  bool incomplete = false;
  bool failNext = false;
  bool alwaysFail = false;
  int runs = 0;
  std::vector<int64_t> runStarts;
  std::unique_ptr<AppAutoSyncScheduler> scheduler;

  explicit SchedulerFixture(Milliseconds interval = minutes(15)) {
    AppAutoSyncScheduler::Timing timing;
    timing.interval = interval;
    timing.minimumInterval = interval;
    scheduler = std::make_unique<AppAutoSyncScheduler>(
        AppAutoSyncScheduler::Callbacks{[this] { return enabled; }, [this] { return canStart; },
                                        [this] { return incomplete; },
                                        [this]() -> QCoro::Task<> {
                                          ++runs;
                                          runStarts.push_back(clock.utcNowMs());
                                          if (std::exchange(failNext, false) || alwaysFail) {
                                            throw std::runtime_error("offline");
                                          }
                                          co_return;
                                        }},
        clock, timing);
  }
  int64_t secondsSinceStart(size_t run) const {
    return (runStarts[run] - 1'780'000'000'000) / 1000;
  }
};

TEST(AutoSyncScheduler, BurstOfLocalChangesGivesOneRun) {
  SchedulerFixture f;
  f.scheduler->localDataChanged();
  f.clock.advance(seconds(1));
  f.scheduler->localDataChanged();
  f.clock.advance(seconds(1));
  EXPECT_EQ(f.runs, 0);
  f.clock.advance(seconds(1));
  ASSERT_EQ(f.runs, 1);
  EXPECT_EQ(f.secondsSinceStart(0), 3);
}

TEST(AutoSyncScheduler, ResumeWaitsOutTheMinimumIntervalSinceTheLastSync) {
  SchedulerFixture f;
  f.scheduler->seedLastSyncAt(f.clock.utcNowMs() - 5 * 60'000);
  f.scheduler->appResumed();
  f.clock.advance(minutes(10) - seconds(1));
  EXPECT_EQ(f.runs, 0);
  f.clock.advance(seconds(1));
  EXPECT_EQ(f.runs, 1);
}

TEST(AutoSyncScheduler, FailuresRetryWithGrowingDelays) {
  SchedulerFixture f(Milliseconds(0));
  f.alwaysFail = true;
  f.scheduler->appResumed();
  f.clock.advance(seconds(1100));
  std::vector<int64_t> starts;
  for (size_t i = 0; i < f.runStarts.size(); ++i) starts.push_back(f.secondsSinceStart(i));
  EXPECT_EQ(starts, (std::vector<int64_t>{0, 30, 90, 210, 450, 750, 1050}));
}

TEST(AutoSyncScheduler, IncompleteRunsRetryAtMostTwice) {
  SchedulerFixture f(Milliseconds(0));
  f.incomplete = true;
  f.scheduler->appResumed();
  f.clock.advance(minutes(30));
  EXPECT_EQ(f.runs, 3);  // the run and two retries
}

TEST(AutoSyncScheduler, DisabledSchedulerDropsRequestsAndHasNoTimer) {
  SchedulerFixture f;
  f.scheduler->configure(Milliseconds(0), Milliseconds(0));
  f.enabled = false;
  f.scheduler->appResumed();
  f.clock.advance(hours(2));
  EXPECT_EQ(f.runs, 0);
  EXPECT_FALSE(f.scheduler->hasPeriodicTimer());
  f.enabled = true;
  f.scheduler->configure(minutes(30), minutes(30));
  EXPECT_TRUE(f.scheduler->hasPeriodicTimer());
}

TEST(AutoSyncScheduler, BusyCoordinatorKeepsTheRequestPendingUntilAvailable) {
  SchedulerFixture f;
  f.canStart = false;
  f.scheduler->appResumed();
  f.clock.advance(seconds(5));
  EXPECT_EQ(f.runs, 0);
  EXPECT_TRUE(f.scheduler->isPending());
  f.canStart = true;
  f.scheduler->availabilityChanged();
  f.clock.advance(Milliseconds(1));
  EXPECT_EQ(f.runs, 1);
}

TEST(AutoSyncScheduler, ClockSetBackForgetsTheLastSyncOnce) {
  SchedulerFixture f;
  f.scheduler->seedLastSyncAt(f.clock.utcNowMs());
  f.clock.setWallClock(f.clock.utcNowMs() - hours(1).count() * 1);
  f.scheduler->appResumed();
  f.clock.advance(Milliseconds(1));
  EXPECT_EQ(f.runs, 1);
}

struct LabelCase {
  SyncCoordinatorPhase phase;
  std::optional<QString> provider;
  const char* label;
};

class SyncLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(SyncLabels, OneTextPerPhase) {
  SyncCoordinatorSnapshot snapshot;
  snapshot.phase = GetParam().phase;
  snapshot.providerLabel = GetParam().provider;
  EXPECT_EQ(syncStatusLabel(snapshot), QString::fromUtf8(GetParam().label));
}

using Phase = SyncCoordinatorPhase;
INSTANTIATE_TEST_SUITE_P(
    Phases, SyncLabels,
    ::testing::Values(LabelCase{Phase::syncing, {}, "正在同步"},
                      LabelCase{Phase::unlocking, {}, "正在解锁"},
                      LabelCase{Phase::synced, {}, "已同步 · 用户网盘"},
                      LabelCase{Phase::synced, QStringLiteral("坚果云"), "已同步 · 坚果云"},
                      LabelCase{Phase::attention, {}, "学习记录与用户设置"},
                      LabelCase{Phase::error, {}, "学习记录与用户设置"},
                      LabelCase{Phase::configured, {}, "同步工作区"},
                      LabelCase{Phase::configured, QStringLiteral("坚果云"), "坚果云"},
                      LabelCase{Phase::unavailable, {}, "此平台暂不支持同步"},
                      LabelCase{Phase::unconfigured, {}, "设置网盘同步"}));

TEST(UnavailableCoordinator, SaysSoAndRefusesToRun) {
  UnavailableSyncCoordinator coordinator;
  testing::waitFor(coordinator.initialize());
  EXPECT_EQ(coordinator.snapshot().phase, SyncCoordinatorPhase::unavailable);
  EXPECT_EQ(coordinator.snapshot().message, QStringLiteral("当前平台尚未接入本地同步核心"));
  EXPECT_FALSE(coordinator.hasProviderProfile());
  EXPECT_THROW(testing::waitFor(coordinator.syncNow()), SyncCoordinatorException);
}

}  // namespace
}  // namespace korvale::app
