#include "dictionary/system_quick_lookup_runtime.hpp"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "coroutine_wait.hpp"
#include "fake_clock.hpp"
#include "test_app_links.hpp"

namespace korvale::app {
namespace {

using testing::FakeClock;
using testing::TestAppLinks;

const AppShortcutBinding kCtrlShiftSpace(AppShortcutKey::space, {AppShortcutModifier::control,
                                                                 AppShortcutModifier::shift});

TEST(QuickLookupRuntime, LaunchLinkIsHandedOutOnce) {
  TestAppLinks links(QStringLiteral("korvale://lookup?query=hello"));
  SystemQuickLookupRuntime runtime(kCtrlShiftSpace, AppShortcutPlatform::windows, &links);
  testing::waitFor(runtime.start());
  EXPECT_EQ(runtime.takeInitialLink(), QStringLiteral("korvale://lookup?query=hello"));
  EXPECT_EQ(runtime.takeInitialLink(), std::nullopt);
  EXPECT_EQ(runtime.statusLabel(), QStringLiteral("应用链接查词已配置"));
}

TEST(QuickLookupRuntime, LaterLinksGoToListenersOrWaitInThePendingSlot) {
  TestAppLinks links;
  SystemQuickLookupRuntime runtime(kCtrlShiftSpace, AppShortcutPlatform::windows, &links);
  testing::waitFor(runtime.start());
  // Nobody listens: only the last link waits.
  links.arrive(QStringLiteral("korvale://lookup?query=one"));
  links.arrive(QStringLiteral("korvale://lookup?query=two"));
  EXPECT_EQ(runtime.takeInitialLink(), QStringLiteral("korvale://lookup?query=two"));
  QStringList received;
  QObject::connect(&runtime, &SystemQuickLookupRuntime::links,
                   [&](const QString& link) { received << link; });
  links.arrive(QStringLiteral("korvale://lookup?query=three"));
  EXPECT_EQ(received, QStringList{QStringLiteral("korvale://lookup?query=three")});
  EXPECT_EQ(runtime.takeInitialLink(), std::nullopt);
}

TEST(QuickLookupRuntime, AfterDisposeNothingIsEmittedAndStartDoesNothing) {
  TestAppLinks links(QStringLiteral("korvale://lookup?query=hello"));
  SystemQuickLookupRuntime runtime(kCtrlShiftSpace, AppShortcutPlatform::windows, &links);
  testing::waitFor(runtime.dispose());
  EXPECT_EQ(runtime.shortcutState().phase, SystemQuickLookupShortcutPhase::disposed);
  testing::waitFor(runtime.start());
  EXPECT_EQ(runtime.takeInitialLink(), std::nullopt);
  int received = 0;
  QObject::connect(&runtime, &SystemQuickLookupRuntime::links, [&](const QString&) { ++received; });
  links.arrive(QStringLiteral("korvale://lookup?query=late"));
  EXPECT_EQ(received, 0);
}

TEST(QuickLookupRuntime, BestEffortStartGivesUpAfterFiveSeconds) {
  FakeClock clock;
  TestAppLinks links;
  links.holdLaunchLink();
  SystemQuickLookupRuntime runtime(kCtrlShiftSpace, AppShortcutPlatform::windows, &links);
  std::optional<bool> started;
  auto task = [](SystemQuickLookupRuntime& r, FakeClock& c,
                 std::optional<bool>& out) -> QCoro::Task<> {
    out = co_await startSystemQuickLookupBestEffort(r, c);
  }(runtime, clock, started);
  clock.advance(Milliseconds(4999));
  EXPECT_FALSE(started);
  clock.advance(Milliseconds(1));
  EXPECT_EQ(started, false);
  EXPECT_TRUE(runtime.isDisposed());
  links.release();  // the platform answers at last; nothing is left waiting
  testing::drainEvents();
}

struct LabelCase {
  const char* name;
  SystemQuickLookupShortcutState state;
  const char* label;
};

class StatusLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(StatusLabels, DescribeTheHotKeyState) {
  const auto& c = GetParam();
  EXPECT_EQ(quickLookupStatusLabel(c.state, AppShortcutPlatform::windows),
            QString::fromUtf8(c.label))
      << c.name;
}

using P = SystemQuickLookupShortcutPhase;
using F = SystemQuickLookupShortcutFailure;
using C = SystemQuickLookupValidationConfidence;
const AppShortcutBinding kCtrlAltK(AppShortcutKey::keyK,
                                   {AppShortcutModifier::control, AppShortcutModifier::alt});

INSTANTIATE_TEST_SUITE_P(
    States, StatusLabels,
    ::testing::Values(
        LabelCase{"occupied",
                  {P::unavailable, kCtrlAltK, std::nullopt, F::conflict, std::nullopt},
                  "Ctrl+Alt+K 被占用 · 应用链接查词可用"},
        LabelCase{"failed keeps old",
                  {P::active, kCtrlAltK, kCtrlShiftSpace, F::registrationFailed, C::bestEffort},
                  "Ctrl+Alt+K 启用失败 · 继续使用 Ctrl+Shift+Space"},
        LabelCase{"no requested binding",
                  {P::unavailable, std::nullopt, std::nullopt, F::conflict, std::nullopt},
                  "快捷键 被占用 · 应用链接查词可用"},
        LabelCase{"disabled",
                  {P::disabled, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                  "全局快捷键已关闭 · 应用链接查词可用"},
        LabelCase{
            "active confirmed",
            {P::active, kCtrlShiftSpace, kCtrlShiftSpace, std::nullopt, C::preflightValidated},
            "Ctrl+Shift+Space 已设置 · 查询剪贴板中的单词或短语"},
        LabelCase{"active unconfirmed",
                  {P::active, kCtrlShiftSpace, kCtrlShiftSpace, std::nullopt, C::bestEffort},
                  "Ctrl+Shift+Space 已设置（系统未确认） · 查询剪贴板中的单词或短语"},
        LabelCase{"not started",
                  {P::notStarted, kCtrlShiftSpace, std::nullopt, std::nullopt, std::nullopt},
                  "应用链接查词已配置"}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(LaunchLinks, TheFirstArgumentWithTheKorvaleSchemeIsTheLaunchLink) {
  EXPECT_EQ(launchLinkFromArguments({QStringLiteral("--verbose"),
                                     QStringLiteral("KORVALE://lookup?query=a"),
                                     QStringLiteral("korvale://lookup?query=b")}),
            QStringLiteral("KORVALE://lookup?query=a"));
  EXPECT_EQ(launchLinkFromArguments({QStringLiteral("https://x"), QString()}), std::nullopt);
}

}  // namespace
}  // namespace korvale::app
