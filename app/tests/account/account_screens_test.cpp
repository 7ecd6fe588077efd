#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "account/phone_account_tile.hpp"
#include "fake_clock.hpp"
#include "screenshot.hpp"
#include "shared/root_navigator.hpp"
#include "shared/surface_card.hpp"
#include "themed_window.hpp"

namespace korvale::app {
namespace {

using testing::isNearlyOneColour;
using testing::saveScreenshot;

// A window with a navigator (for the dialog) holding a card with the account tile.
struct TileWindow {
  QWidget window;
  RootNavigator* navigator;
  PhoneAccountTile* tile;
  QStringList signIns;
  int signOuts = 0;

  explicit TileWindow(bool dark) {
    auto* inner = testing::dressAsProgramWindow(window, dark);
    navigator = new RootNavigator;
    inner->addWidget(navigator);
    auto* home = new QWidget;
    auto* column = new QVBoxLayout(home);
    column->setContentsMargins(40, 40, 40, 40);
    auto* card = new KorvaleSurfaceCard;
    card->setPadding(QMargins(4, 4, 4, 4));
    tile = new PhoneAccountTile(
        [this](QString number) -> QCoro::Task<> {
          signIns << number;
          co_return;
        },
        [this]() -> QCoro::Task<> {
          ++signOuts;
          co_return;
        });
    card->content()->addWidget(tile);
    column->addWidget(card);
    column->addStretch(1);
    navigator->setHome(home);
    window.resize(640, 400);
    window.show();
  }
};

KorvaleAccountSession phoneSession() {
  KorvaleAccountSession session;
  session.accessToken = QStringLiteral("local-phone-access:usr_0123456789abcdef0123");
  session.refreshToken = QStringLiteral("local-phone-refresh:usr_0123456789abcdef0123");
  session.expiresAtEpochMs = 1;
  session.profile = {QStringLiteral("usr_0123456789abcdef0123"), QStringLiteral("+86 139****5678"),
                     std::nullopt, QStringLiteral("phone"), QStringLiteral("+8613912345678")};
  return session;
}

struct TileCase {
  const char* name;
  AccountSessionSnapshot snapshot;
  const char* subtitle;
};

class AccountTiles : public ::testing::TestWithParam<std::tuple<TileCase, bool>> {};

TEST_P(AccountTiles, ShowEachState) {
  const auto& [c, dark] = GetParam();
  TileWindow w(dark);
  w.tile->setSnapshot(c.snapshot);
  EXPECT_EQ(w.tile->subtitle(), QString::fromUtf8(c.subtitle));
  auto shot =
      saveScreenshot(w.window, std::string("account/tile-") + c.name + (dark ? "-dark" : "-light"));
  EXPECT_FALSE(isNearlyOneColour(shot));
}

using S = AccountSessionStatus;
INSTANTIATE_TEST_SUITE_P(
    States, AccountTiles,
    ::testing::Combine(::testing::Values(
                           TileCase{
                               "signed-out", {S::signedOut, {}, {}}, "填写手机号生成霁岚用户 ID"},
                           TileCase{"signing-in", {S::signingIn, {}, {}}, "正在保存手机号账号"},
                           TileCase{"signed-in",
                                    {S::signedIn, phoneSession(), {}},
                                    "+86 139****5678 · 用户 ID usr_0123456789abcdef0123"},
                           TileCase{"unavailable", {S::unavailable, {}, {}}, "手机号账号暂不可用"},
                           TileCase{"error",
                                    {S::error, {}, QStringLiteral("请输入有效的手机号")},
                                    "请输入有效的手机号"}),
                       ::testing::Values(false, true)),
    [](const auto& info) {
      std::string name = std::get<0>(info.param).name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name + (std::get<1>(info.param) ? "_dark" : "_light");
    });

TEST(PhoneDialog, SavesTheTypedNumberAndCancelAnswersNothing) {
  for (bool dark : {false, true}) {
    TileWindow w(dark);
    KorvaleAccountSession session = phoneSession();
    w.tile->setSnapshot({S::signedIn, session, {}});
    auto editing = w.tile->editPhone();
    testing::drainEvents();
    auto* field = w.window.findChild<QLineEdit*>(QStringLiteral("phone-account-field"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("+8613912345678"));
    field->setText(QStringLiteral("139 8765 4321"));
    auto shot =
        saveScreenshot(w.window, std::string("account/phone-dialog-") + (dark ? "dark" : "light"));
    EXPECT_FALSE(isNearlyOneColour(shot));
    w.window.findChild<QPushButton*>(QStringLiteral("save-phone-account"))->click();
    testing::drainEvents();
    EXPECT_EQ(w.signIns, QStringList{QStringLiteral("139 8765 4321")});
    auto cancelling = w.tile->editPhone();
    testing::drainEvents();
    // The first dialog's widgets wait for their deferred deletion: cancel the one on screen.
    for (auto* cancel :
         w.window.findChildren<QPushButton*>(QStringLiteral("cancel-phone-account"))) {
      if (cancel->isVisibleTo(&w.window)) cancel->click();
    }
    testing::drainEvents();
    EXPECT_EQ(w.signIns.size(), 1);
    EXPECT_TRUE(cancelling.isReady());
  }
}

}  // namespace
}  // namespace korvale::app
