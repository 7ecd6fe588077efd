#include "shell/app_shell.hpp"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app_fixture.hpp"
#include "coroutine_wait.hpp"
#include "screenshot.hpp"
#include "shared/root_navigator.hpp"
#include "shell/app_navigation.hpp"
#include "shell/destination_placeholder_page.hpp"
#include "sync/app_auto_sync_scheduler.hpp"
#include "sync/sync_history.hpp"

namespace korvale::app {
namespace {

using testing::AppFixture;
using testing::AppFixtureOptions;
using testing::isNearlyOneColour;
using testing::saveScreenshot;

QWidget* find(AppFixture& f, const char* name) {
  return f.app().findChild<QWidget*>(QString::fromLatin1(name));
}

struct WidthCase {
  int width;
  bool wide;
};

class ShellLayouts : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ShellLayouts, RailFromSixHundredPixelsBottomBarBelow) {
  AppFixture f;
  f.build();
  f.resize(QSize(GetParam().width, 720));
  testing::drainEvents();
  EXPECT_EQ(f.shell()->isWideLayout(), GetParam().wide);
  EXPECT_EQ(find(f, "desktop-navigation-rail")->isVisible(), GetParam().wide);
  EXPECT_EQ(find(f, "mobile-bottom-navigation-frame")->isVisible(), !GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(Widths, ShellLayouts,
                         ::testing::Values(WidthCase{599, false}, WidthCase{600, true}),
                         [](const auto& info) { return std::to_string(info.param.width); });

TEST(ShellDestinations, AreBuiltOnTheirFirstVisitAndKeptWhileHidden) {
  AppFixture f;
  f.build();
  AppShell* shell = f.shell();
  EXPECT_NE(find(f, "app-destination-placeholder-0"), nullptr);
  EXPECT_EQ(find(f, "app-destination-placeholder-1"), nullptr);
  EXPECT_EQ(find(f, "app-destination-stage-1"), nullptr);
  shell->selectDestination(1);
  ASSERT_NE(find(f, "app-destination-stage-1"), nullptr);
  EXPECT_TRUE(find(f, "app-destination-stage-1")->isVisible());
  EXPECT_FALSE(find(f, "app-destination-stage-0")->isVisible());
  shell->selectDestination(0);
  EXPECT_NE(find(f, "app-destination-placeholder-1"), nullptr);  // still built
  EXPECT_EQ(shell->visitedDestinations(), (QSet<int>{0, 1}));
  EXPECT_EQ(find(f, "app-destination-stage-3"), nullptr);
}

TEST(ShellDestinations, SelectedEntryIsPaintedWithTheGradient) {
  AppFixture f;
  f.build();
  EXPECT_NE(find(f, "app-destination-gradient-0"), nullptr);
  EXPECT_NE(find(f, "app-account-button"), nullptr);
  EXPECT_NE(find(f, "app-settings-button"), nullptr);
  EXPECT_EQ(find(f, "app-settings-button")->parentWidget()->toolTip(),
            QStringLiteral("账号 · 此平台暂不支持同步"));
  f.shell()->selectDestination(3);
  EXPECT_EQ(find(f, "app-settings-button"), nullptr);
}

TEST(ShellRefreshes, ReviewChangesDuringAnImmersiveSessionWaitForItsEnd) {
  AppFixture f;
  f.build();
  AppShell* shell = f.shell();
  shell->selectDestination(2);
  shell->setReviewSessionImmersive(true);
  const int dictionary = shell->dictionaryRevision();
  const int learning = shell->learningRevision();
  shell->reviewDataChanged();
  EXPECT_EQ(shell->dictionaryRevision(), dictionary);
  shell->dictionaryDataChanged();  // asks for a review page refresh, which waits too
  const int reviewPage = shell->reviewPageRevision();
  shell->selectDestination(0);  // leaving the learning destination ends the session
  EXPECT_EQ(shell->dictionaryRevision(), dictionary + 1);
  EXPECT_EQ(shell->learningRevision(), learning + 2);
  EXPECT_EQ(shell->reviewPageRevision(), reviewPage + 1);
}

TEST(ShellRefreshes, PlaybackProgressRaisesTheLearningRevisionQuietly) {
  AppFixture f;
  f.build();
  const int learning = f.shell()->learningRevision();
  f.shell()->listeningPlaybackProgressChanged();
  EXPECT_EQ(f.shell()->learningRevision(), learning + 1);
}

TEST(ShellPreload, LearningDestinationIsBuiltOnlyOnceTheBudgetIsIdle) {
  AppFixture f;
  f.build();
  f.budget.recordInteraction();  // the user is busy
  f.clock.advance(Milliseconds(1200));
  EXPECT_FALSE(f.shell()->reviewPlanPreloaded());
  EXPECT_EQ(find(f, "app-destination-stage-2"), nullptr);
  f.clock.advance(Milliseconds(4000));  // four quiet seconds later the next poll releases it
  testing::drainEvents();
  EXPECT_TRUE(f.shell()->reviewPlanPreloaded());
  ASSERT_NE(find(f, "app-destination-stage-2"), nullptr);
  EXPECT_FALSE(find(f, "app-destination-stage-2")->isVisible());
}

TEST(ShellSync, UnavailableCoordinatorNeverRequestsAnAutomaticSync) {
  AppFixture f;
  f.build();
  EXPECT_EQ(f.shell()->syncLabel(), QStringLiteral("此平台暂不支持同步"));
  f.shell()->dictionaryDataChanged();
  f.clock.advance(std::chrono::hours(2));
  EXPECT_FALSE(f.shell()->autoSyncScheduler()->isRunning());
  EXPECT_FALSE(f.shell()->autoSyncScheduler()->isPending());
  EXPECT_TRUE(f.shell()->syncHistory().loadRecent(std::chrono::hours(24)).isEmpty());
}

TEST(ShellSync, HistoryTextsOfFailedAutomaticRuns) {
  auto text = [](std::exception_ptr e) { return AppShell::syncHistoryErrorMessage(e); };
  EXPECT_EQ(text(std::make_exception_ptr(
                KorvaleBackendException(QStringLiteral("WORKSPACE_CLOSED"), QStringLiteral("x")))),
            QStringLiteral("本机数据尚未准备完成，请重新打开应用后重试。"));
  EXPECT_EQ(text(std::make_exception_ptr(
                KorvaleBackendException(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("x")))),
            QStringLiteral("部分同步设置格式不兼容，请更新应用后重试。"));
  EXPECT_EQ(text(std::make_exception_ptr(
                KorvaleBackendException(QStringLiteral("INTERNAL"), QStringLiteral("x")))),
            QStringLiteral("本机同步数据处理失败，请稍后重试。"));
  EXPECT_EQ(
      text(std::make_exception_ptr(SyncCoordinatorException(QStringLiteral("同步中心已关闭")))),
      QStringLiteral("同步中心已关闭"));
  EXPECT_EQ(text(std::make_exception_ptr(std::runtime_error("x"))),
            QStringLiteral("自动同步未完成"));
}

TEST(ShellActions, ScreensNotInThisBuildSaySo) {
  AppFixture f;
  f.build();
  for (auto action : {AppSettingsAction::dictionaryManagement, AppSettingsAction::sync,
                      AppSettingsAction::eudicLearningImport}) {
    testing::waitFor(f.shell()->handleAppSettingsAction(action));
    EXPECT_EQ(f.app().navigator()->currentMessage(), QStringLiteral("该功能将在后续版本中开放"));
  }
}

struct ShellShot {
  const char* name;
  QSize size;
  AppThemeMode mode;
};

class ShellPictures : public ::testing::TestWithParam<ShellShot> {};

TEST_P(ShellPictures, WideAndNarrow) {
  const auto& c = GetParam();
  AppFixture f(AppFixtureOptions{.launchLink = QStringLiteral("korvale://lookup?query=hello"),
                                 .themeMode = c.mode});
  f.build();
  f.resize(c.size);
  testing::drainEvents();
  const bool wide = c.size.width() >= 600;
  EXPECT_NE(find(f, wide ? "desktop-navigation-rail" : "mobile-bottom-navigation-frame"), nullptr);
  auto shot = saveScreenshot(f.app(), std::string("shell/") + c.name);
  EXPECT_FALSE(isNearlyOneColour(shot));
  if (!wide) {
    f.shell()->selectDestination(2);
    shot = saveScreenshot(f.app(), std::string("shell/") + c.name + "-learning");
    EXPECT_FALSE(isNearlyOneColour(shot));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ShellPictures,
    ::testing::Values(ShellShot{"wide-light", {1280, 720}, AppThemeMode::light},
                      ShellShot{"wide-dark", {1280, 720}, AppThemeMode::dark},
                      ShellShot{"narrow-light", {420, 820}, AppThemeMode::light},
                      ShellShot{"narrow-dark", {420, 820}, AppThemeMode::dark}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace korvale::app
