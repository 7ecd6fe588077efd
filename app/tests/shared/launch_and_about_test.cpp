#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QPushButton>

#include "fake_clock.hpp"
#include "screenshot.hpp"
#include "shared/app_about_page.hpp"
#include "shared/launch_intro_overlay.hpp"
#include "shared/page_frame.hpp"
#include "theme/korvale_theme.hpp"
#include "themed_window.hpp"

namespace korvale::app {
namespace {

using testing::FakeClock;
using testing::isNearlyOneColour;
using testing::saveScreenshot;

struct IntroFixture {
  FakeClock clock;
  QWidget window;
  LaunchIntroOverlay* intro;
  explicit IntroFixture(QSize size = {1280, 720}) {
    window.resize(size);
    ThemeScope::install(&window, KorvaleTheme::light());
    intro = new LaunchIntroOverlay(clock, &window);
    window.show();
  }
};

TEST(LaunchIntro, MascotThenWordmarkThenFade) {
  IntroFixture f;
  EXPECT_EQ(f.intro->phase(), LaunchPhase::mascot);
  f.clock.advance(Milliseconds(1249));
  EXPECT_EQ(f.intro->phase(), LaunchPhase::mascot);
  f.clock.advance(Milliseconds(1));
  EXPECT_EQ(f.intro->phase(), LaunchPhase::wordmark);
  f.clock.advance(Milliseconds(1000));
  EXPECT_EQ(f.intro->phase(), LaunchPhase::fading);
  f.clock.advance(Milliseconds(250));
  EXPECT_EQ(f.intro->phase(), LaunchPhase::done);
  EXPECT_FALSE(f.intro->isVisible());
}

TEST(LaunchIntro, TapsSkipAhead) {
  IntroFixture f;
  f.clock.advance(Milliseconds(500));
  f.intro->skip();
  EXPECT_EQ(f.intro->phase(), LaunchPhase::wordmark);
  f.clock.advance(Milliseconds(999));
  EXPECT_EQ(f.intro->phase(), LaunchPhase::wordmark);
  f.clock.advance(Milliseconds(1));
  EXPECT_EQ(f.intro->phase(), LaunchPhase::fading);
  f.intro->skip();  // a tap during the fade ends the intro
  EXPECT_EQ(f.intro->phase(), LaunchPhase::done);
}

class IntroPictures : public ::testing::TestWithParam<int> {};

TEST_P(IntroPictures, MascotAndWordmark) {
  IntroFixture f(QSize(GetParam(), 640));
  f.clock.advance(Milliseconds(400));  // the mascot has entered
  auto* mascot = f.window.findChild<QWidget*>(QStringLiteral("launch-mascot"));
  ASSERT_NE(mascot, nullptr);
  auto shot = saveScreenshot(f.window, "launch/mascot-" + std::to_string(GetParam()));
  EXPECT_FALSE(isNearlyOneColour(shot));
  EXPECT_EQ(mascot->width(), GetParam() >= 600 ? 220 : 160);
  f.clock.advance(Milliseconds(850 + 500));
  ASSERT_EQ(f.intro->phase(), LaunchPhase::wordmark);
  EXPECT_TRUE(f.window.findChild<QWidget*>(QStringLiteral("launch-wordmark"))->isVisible());
  shot = saveScreenshot(f.window, "launch/wordmark-" + std::to_string(GetParam()));
  EXPECT_FALSE(isNearlyOneColour(shot));
}

INSTANTIATE_TEST_SUITE_P(Widths, IntroPictures, ::testing::Values(500, 1280));

struct VersionCase {
  PackageInformation info;
  const char* text;
};

class VersionTexts : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTexts, TwelveDigitsWinOtherwiseJoined) {
  EXPECT_EQ(packageVersionText(GetParam().info), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTexts,
    ::testing::Values(VersionCase{{"", "1.2.3", "202607121530"}, "202607121530"},
                      VersionCase{{"", "1.2.3", "42"}, "1.2.3+42"},
                      VersionCase{{"", " 1.2.3 ", ""}, "1.2.3"}, VersionCase{{"", "", ""}, ""}));

class AboutPictures : public ::testing::TestWithParam<bool> {};

TEST_P(AboutPictures, VersionStatesLightAndDark) {
  const bool dark = GetParam();
  QWidget window;
  auto* inner = testing::dressAsProgramWindow(window, dark);
  bool fail = true;
  auto* page = new AppAboutPage([&fail]() -> QCoro::Task<PackageInformation> {
    if (fail) throw std::runtime_error("no package information");
    co_return PackageInformation{"korvale-darurid", "0.1.0", "1"};
  });
  inner->addWidget(page);
  window.resize(900, 720);
  testing::drainEvents();
  EXPECT_EQ(page->versionLine(), QStringLiteral("暂时无法读取版本信息"));
  const std::string mode = dark ? "dark" : "light";
  auto shot = saveScreenshot(window, "about/about-retry-" + mode);
  EXPECT_FALSE(isNearlyOneColour(shot));
  fail = false;
  page->findChild<QPushButton*>(QStringLiteral("about-version-retry"))->click();
  testing::drainEvents();
  EXPECT_EQ(page->versionLine(), QStringLiteral("版本号 0.1.0+1"));
  shot = saveScreenshot(window, "about/about-" + mode);
  EXPECT_FALSE(isNearlyOneColour(shot));
}

INSTANTIATE_TEST_SUITE_P(Themes, AboutPictures, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "dark" : "light");
                         });

struct GutterCase {
  int width;
  int gutter;
};

class PageGutters : public ::testing::TestWithParam<GutterCase> {};

TEST_P(PageGutters, FollowTheWidth) {
  EXPECT_EQ(pageGutter(GetParam().width), GetParam().gutter);
}

INSTANTIATE_TEST_SUITE_P(Widths, PageGutters,
                         ::testing::Values(GutterCase{599, 14}, GutterCase{600, 20},
                                           GutterCase{1199, 20}, GutterCase{1200, 24}));

TEST(PageFrames, LazyFrameCentresItsSections) {
  LazyPageFrame narrow({new QWidget}, 720);
  narrow.resize(1000, 400);
  EXPECT_EQ(narrow.sideMargin(), 20 + (960 - 720) / 2);
  LazyPageFrame full({new QWidget}, 1000);
  full.resize(1000, 400);
  EXPECT_EQ(full.sideMargin(), 20);
}

struct WrapCase {
  int width;
  int children;
  int columns;
  double cell;
};

class WrapCells : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapCells, ColumnsFollowTheWidth) {
  QList<QWidget*> children;
  for (int i = 0; i < GetParam().children; ++i) children << new QWidget;
  ResponsiveWrap wrap(children);
  EXPECT_EQ(wrap.columnsFor(GetParam().width), GetParam().columns);
  EXPECT_DOUBLE_EQ(wrap.cellWidthFor(GetParam().width), GetParam().cell);
}

INSTANTIATE_TEST_SUITE_P(Widths, WrapCells,
                         ::testing::Values(WrapCase{500, 5, 2, 244}, WrapCase{520, 5, 3, 496.0 / 3},
                                           WrapCase{520, 2, 2, 254}, WrapCase{150, 5, 1, 150}));

}  // namespace
}  // namespace korvale::app
