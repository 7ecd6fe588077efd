#include "startup_screens.hpp"

#include <gtest/gtest.h>

#include "fake_clock.hpp"
#include "screenshot.hpp"
#include "theme/themed_label.hpp"

namespace korvale::app {
namespace {

using testing::isNearlyOneColour;
using testing::saveScreenshot;

struct ScreenCase {
  const char* name;
  StartupAppearance appearance;
};

class StartupScreenPictures : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(StartupScreenPictures, LoadingAndSlowLoading) {
  const auto& c = GetParam();
  StartupLoadingScreen screen(false, c.appearance);
  screen.resize(1280, 720);
  EXPECT_EQ(screen.text(), QStringLiteral("霁岚英语正在启动"));
  auto shot = saveScreenshot(screen, std::string("startup/loading-") + c.name);
  EXPECT_FALSE(isNearlyOneColour(shot));
  ASSERT_NE(screen.findChild<QWidget*>("startup-loading-indicator"), nullptr);

  screen.setSlowStart(true);
  EXPECT_EQ(screen.text(), QStringLiteral("正在准备本地学习空间，请稍候"));
  shot = saveScreenshot(screen, std::string("startup/loading-slow-") + c.name);
  EXPECT_FALSE(isNearlyOneColour(shot));
}

TEST_P(StartupScreenPictures, FailureScreens) {
  const auto& c = GetParam();
  StartupFailureScreen failure(QStringLiteral("DATABASE_OPEN_FAILED: 无法打开学习数据库"),
                               c.appearance);
  failure.resize(1280, 720);
  auto shot = saveScreenshot(failure, std::string("startup/failure-") + c.name);
  EXPECT_FALSE(isNearlyOneColour(shot));
  auto* text = failure.findChild<QLabel*>("startup-failure-text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QStringLiteral("霁岚英语无法打开本地数据库或原生学习引擎。\n"
                                         "DATABASE_OPEN_FAILED: 无法打开学习数据库"));

  StorageProtectionFailureScreen storage(c.appearance);
  storage.resize(1280, 720);
  shot = saveScreenshot(storage, std::string("startup/storage-failure-") + c.name);
  EXPECT_FALSE(isNearlyOneColour(shot));
  EXPECT_EQ(storage.findChild<QLabel*>("startup-failure-title")->text(),
            QStringLiteral("本地学习空间未安全就绪"));
}

INSTANTIATE_TEST_SUITE_P(Appearances, StartupScreenPictures,
                         ::testing::Values(ScreenCase{"light", StartupAppearance::light},
                                           ScreenCase{"dark", StartupAppearance::dark}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvale::app
