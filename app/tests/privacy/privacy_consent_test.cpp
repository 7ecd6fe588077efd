#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QPushButton>

#include "app_fixture.hpp"
#include "core/backend_factory_native.hpp"
#include "core/korvale_backend.hpp"
#include "coroutine_wait.hpp"
#include "privacy/privacy_consent_gate.hpp"
#include "privacy/privacy_pages.hpp"
#include "screenshot.hpp"
#include "shared/root_navigator.hpp"
#include "shell/app_shell.hpp"
#include "sync/native_sync_local_engine.hpp"

namespace korvale::app {
namespace {

using testing::AppFixture;
using testing::AppFixtureOptions;
using testing::isNearlyOneColour;
using testing::saveScreenshot;

const QString kVersionKey = QStringLiteral("korvale.privacy.consent.version");
const QString kTimeKey = QStringLiteral("korvale.privacy.consent.accepted_at_ms");

struct RecordCase {
  const char* name;
  std::optional<int64_t> version;
  std::optional<int64_t> time;
  bool accepted;
};

class StoredConsent : public ::testing::TestWithParam<RecordCase> {};

TEST_P(StoredConsent, OnlyVersionTwoWithATimeCounts) {
  const auto& c = GetParam();
  testing::TestFolder folder;
  auto store = std::make_shared<KeyValuePreferences>(folder.file("p.json"));
  if (c.version) store->setInt(kVersionKey, *c.version);
  if (c.time) store->setInt(kTimeKey, *c.time);
  SharedPreferencesPrivacyConsentRepository repository(store);
  EXPECT_EQ(SharedPreferencesPrivacyConsentRepository::isAccepted(repository.load()), c.accepted)
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(Records, StoredConsent,
                         ::testing::Values(RecordCase{"none", {}, {}, false},
                                           RecordCase{"time only", {}, 5, false},
                                           RecordCase{"time zero", 2, 0, false},
                                           RecordCase{"version one", 1, 5, false},
                                           RecordCase{"version three", 3, 5, false},
                                           RecordCase{"version two", 2, 5, true}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(ConsentRepository, AcceptRefusesAnInvalidTimeAndWritesTheTimeFirst) {
  testing::TestFolder folder;
  auto store = std::make_shared<KeyValuePreferences>(folder.file("p.json"));
  SharedPreferencesPrivacyConsentRepository repository(store);
  EXPECT_THROW(repository.accept(0), PrivacyConsentException);
  EXPECT_FALSE(store->contains(kTimeKey));
  repository.accept(1234);
  EXPECT_EQ(store->getInt(kTimeKey), 1234);
  EXPECT_EQ(store->getInt(kVersionKey), 2);
  repository.withdraw();
  EXPECT_FALSE(store->contains(kTimeKey));
  EXPECT_FALSE(store->contains(kVersionKey));
}

TEST(ConsentGate, AcceptingShowsTheShellAndStoresTheConsent) {
  AppFixture f(AppFixtureOptions{.consentGiven = false});
  f.build();
  auto* gate = f.app().consentGate();
  EXPECT_EQ(gate->accepted(), false);
  auto* accept = f.app().findChild<QPushButton*>(QStringLiteral("accept-privacy-consent"));
  ASSERT_NE(accept, nullptr);
  accept->click();
  testing::drainEvents();
  EXPECT_EQ(gate->accepted(), true);
  EXPECT_NE(f.app().shell(), nullptr);
  EXPECT_EQ(f.preferences->getInt(kVersionKey), 2);
  EXPECT_EQ(f.preferences->getInt(kTimeKey), f.clock.utcNowMs());
}

TEST(ConsentGate, DecliningAsksTheApplicationToClose) {
  AppFixture f(AppFixtureOptions{.consentGiven = false});
  f.build();
  f.app().findChild<QPushButton*>(QStringLiteral("decline-privacy-consent"))->click();
  EXPECT_EQ(f.quitRequests, 1);
}

// Withdraws the consent through the privacy centre and its confirmation, as a user does.
void withdrawThroughThePrivacyCentre(AppFixture& f) {
  ASSERT_NE(f.shell(), nullptr);
  auto running = f.shell()->handleAppSettingsAction(AppSettingsAction::privacy);
  testing::drainEvents();
  auto* centre = f.app().findChild<PrivacyCenterPage*>();
  ASSERT_NE(centre, nullptr);
  centre->findChild<QPushButton*>(QStringLiteral("withdraw-privacy-consent"))->click();
  testing::drainEvents();
  auto* confirm =
      f.app().findChild<QPushButton*>(QStringLiteral("confirm-withdraw-privacy-consent"));
  ASSERT_NE(confirm, nullptr);
  confirm->click();
  testing::runEventsUntil([&] { return f.app().consentGate()->accepted() == false; });
  testing::drainEvents();
}

void expectConsentPageWithoutKeys(AppFixture& f) {
  EXPECT_EQ(f.app().consentGate()->accepted(), false);
  EXPECT_FALSE(f.preferences->contains(kVersionKey));
  EXPECT_FALSE(f.preferences->contains(kTimeKey));
  EXPECT_NE(f.app().findChild<QWidget*>(QStringLiteral("privacy-consent-page")), nullptr);
}

TEST(ConsentGate, WithdrawalShowsTheConsentPageAndRemovesBothKeys) {
  AppFixture f;
  f.build();
  withdrawThroughThePrivacyCentre(f);
  expectConsentPageWithoutKeys(f);
}

// The warnings the application logs while an object of this class lives.
class WarningLog {
 public:
  WarningLog() { _previous = qInstallMessageHandler(&WarningLog::record); }
  ~WarningLog() {
    qInstallMessageHandler(_previous);
    lines().clear();
  }
  static QStringList& lines() {
    static QStringList recorded;
    return recorded;
  }

 private:
  static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) lines().append(message);
  }
  QtMessageHandler _previous = nullptr;
};

struct RealBackendWithdrawal {
  const char* name;
  bool closeBackendFirst;  // the sync lock then fails with WORKSPACE_CLOSED
};

class WithdrawalOnTheRealBackend : public ::testing::TestWithParam<RealBackendWithdrawal> {};

// The withdrawal locks sync through the real library (function 64); whether the lock succeeds or
// fails, the consent is withdrawn and the consent page shown.
TEST_P(WithdrawalOnTheRealBackend, ShowsTheConsentPageWhateverTheSyncLockAnswers) {
  const auto& c = GetParam();
  testing::TestFolder data;
  const std::shared_ptr<KorvaleBackend> backend =
      testing::waitFor(createPlatformBackend(data.path()), 120'000);
  auto* syncCapable = dynamic_cast<KorvaleSyncCapableBackend*>(backend.get());
  ASSERT_NE(syncCapable, nullptr);
  if (c.closeBackendFirst) {
    testing::waitFor(backend->close());
    EXPECT_THROW(testing::waitFor(syncCapable->syncLocalEngine().lock()), KorvaleBackendException);
  } else {
    EXPECT_NO_THROW(testing::waitFor(syncCapable->syncLocalEngine().lock()));
  }
  {
    WarningLog warnings;
    AppFixture f(AppFixtureOptions{.backend = backend});
    f.build();
    withdrawThroughThePrivacyCentre(f);
    expectConsentPageWithoutKeys(f);
    const QString logged = warnings.lines().join('\n');
    EXPECT_EQ(logged.contains(QStringLiteral("locking sync after the consent withdrawal failed")),
              c.closeBackendFirst)
        << c.name << ": " << logged.toStdString();
  }
  testing::waitFor(backend->close());
}

INSTANTIATE_TEST_SUITE_P(Lock, WithdrawalOnTheRealBackend,
                         ::testing::Values(RealBackendWithdrawal{"lock_succeeds", false},
                                           RealBackendWithdrawal{"lock_fails", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsentGate, CancellingTheConfirmationChangesNothing) {
  AppFixture f;
  f.build();
  auto running = f.shell()->handleAppSettingsAction(AppSettingsAction::privacy);
  testing::drainEvents();
  f.app().findChild<QPushButton*>(QStringLiteral("withdraw-privacy-consent"))->click();
  testing::drainEvents();
  f.app().findChild<QPushButton*>(QStringLiteral("cancel-withdraw-privacy-consent"))->click();
  testing::drainEvents();
  f.app().navigator()->pop();  // leaving the centre by going back answers nothing
  testing::drainEvents();
  EXPECT_EQ(f.app().consentGate()->accepted(), true);
  EXPECT_EQ(f.preferences->getInt(kVersionKey), 2);
}

TEST(ConsentGate, UnreadableConsentShowsThePageWithItsError) {
  AppFixture f(AppFixtureOptions{.consentGiven = false});
  f.preferences->setString(kVersionKey, QStringLiteral("two"));  // a value of the wrong type
  f.build();
  auto* error = f.app().findChild<QLabel*>(QStringLiteral("privacy-consent-error"));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), QStringLiteral("无法保存隐私选择，请重试"));
}

class PrivacyScreens : public ::testing::TestWithParam<AppThemeMode> {};

TEST_P(PrivacyScreens, ConsentPageCentreAndBundledPolicy) {
  const char* mode = GetParam() == AppThemeMode::dark ? "dark" : "light";
  {
    AppFixture f(AppFixtureOptions{.consentGiven = false, .themeMode = GetParam()});
    f.build();
    auto shot = saveScreenshot(f.app(), std::string("privacy/consent-page-") + mode);
    EXPECT_FALSE(isNearlyOneColour(shot));
    EXPECT_NE(f.app().findChild<QWidget*>(QStringLiteral("accept-privacy-consent")), nullptr);
    f.app().findChild<PrivacyConsentPage*>()->setErrorText(
        QStringLiteral("无法保存隐私选择，请重试"));
    shot = saveScreenshot(f.app(), std::string("privacy/consent-page-error-") + mode);
    EXPECT_FALSE(isNearlyOneColour(shot));
    f.app().findChild<QPushButton*>(QStringLiteral("open-privacy-policy"))->click();
    testing::drainEvents();
    ASSERT_NE(f.app().findChild<BundledPrivacyDocumentPage*>(), nullptr);
    shot = saveScreenshot(f.app(), std::string("privacy/bundled-policy-") + mode);
    EXPECT_FALSE(isNearlyOneColour(shot));
  }
  {
    AppFixture f(AppFixtureOptions{.themeMode = GetParam()});
    f.build();
    auto running = f.shell()->handleAppSettingsAction(AppSettingsAction::privacy);
    testing::drainEvents();
    auto shot = saveScreenshot(f.app(), std::string("privacy/privacy-centre-") + mode);
    EXPECT_FALSE(isNearlyOneColour(shot));
    EXPECT_NE(f.app().findChild<QWidget*>(QStringLiteral("withdraw-privacy-consent")), nullptr);
    f.app().findChild<QPushButton*>(QStringLiteral("withdraw-privacy-consent"))->click();
    testing::drainEvents();
    shot = saveScreenshot(f.app(), std::string("privacy/withdraw-confirmation-") + mode);
    EXPECT_FALSE(isNearlyOneColour(shot));
    f.app().navigator()->popToFirst();
    testing::drainEvents();
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, PrivacyScreens,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::dark),
                         [](const auto& info) {
                           return std::string(info.param == AppThemeMode::dark ? "dark" : "light");
                         });

}  // namespace
}  // namespace korvale::app
