#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "account/account_session_store.hpp"
#include "account/phone_account_controller.hpp"
#include "coroutine_wait.hpp"
#include "fake_clock.hpp"
#include "memory_credential_storage.hpp"
#include "shared/key_value_preferences.hpp"
#include "sync/sync_secret_store.hpp"
#include "test_folders.hpp"

namespace korvale::app {
namespace {

using testing::FakeClock;
using testing::MemoryCredentialStorage;

struct Fixture {
  testing::TestFolder folder;
  std::shared_ptr<MemoryCredentialStorage> keyring = std::make_shared<MemoryCredentialStorage>();
  std::shared_ptr<SyncSecretStore> secrets = createDefaultSyncSecretStore(
      keyring, std::make_shared<KeyValuePreferences>(folder.file("prefs.json")));
  std::shared_ptr<KorvaleAccountSessionStore> store =
      std::make_shared<KorvaleAccountSessionStore>(secrets);

  void storeRaw(const QString& text) {
    testing::waitFor(secrets->write(QStringLiteral("account.session"), text));
  }
  std::optional<QString> raw() {
    return testing::waitFor(secrets->read(QStringLiteral("account.session")));
  }
};

QString record(const QString& sessionMembers, const QString& profileMembers) {
  return QStringLiteral("{%1\"profile\":{%2}}").arg(sessionMembers, profileMembers);
}
const QString kValidSession = QStringLiteral(
    "\"schemaVersion\":1,\"accessToken\":\"a\",\"refreshToken\":\"r\",\"expiresAtEpochMs\":5,");
const QString kValidProfile = QStringLiteral("\"userId\":\"u\",\"displayName\":\"d\"");

struct StoredCase {
  const char* name;
  QString text;
  bool readable;
};

class StoredSessions : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredSessions, BrokenRecordsAreDeletedAndReadAsSignedOut) {
  const auto& c = GetParam();
  Fixture f;
  f.storeRaw(c.text);
  const auto session = testing::waitFor(f.store->read());
  EXPECT_EQ(session.has_value(), c.readable) << c.name;
  EXPECT_EQ(f.raw().has_value(), c.readable) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Records, StoredSessions,
    ::testing::Values(
        StoredCase{"valid", record(kValidSession, kValidProfile), true},
        StoredCase{
            "schema 2",
            record(QString(kValidSession).replace("\"schemaVersion\":1", "\"schemaVersion\":2"),
                   kValidProfile),
            false},
        StoredCase{"expiry 0",
                   record(QString(kValidSession)
                              .replace("\"expiresAtEpochMs\":5", "\"expiresAtEpochMs\":0"),
                          kValidProfile),
                   false},
        StoredCase{
            "empty token",
            record(QString(kValidSession).replace("\"accessToken\":\"a\"", "\"accessToken\":\"\""),
                   kValidProfile),
            false},
        StoredCase{"no profile", QStringLiteral("{") + kValidSession.chopped(1) + u'}', false},
        StoredCase{"no display name", record(kValidSession, QStringLiteral("\"userId\":\"u\"")),
                   false},
        StoredCase{"not json", QStringLiteral("{schemaVersion"), false},
        StoredCase{"an array", QStringLiteral("[1]"), false}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(StoredSessions, OptionalProfileValuesReadLeniently) {
  Fixture f;
  f.storeRaw(record(kValidSession, kValidProfile + QStringLiteral(",\"avatarUrl\":5")));
  const auto session = testing::waitFor(f.store->read());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->profile.avatarUrl, std::nullopt);
  EXPECT_EQ(session->profile.provider, QStringLiteral("wechat"));  // missing provider
}

struct PhoneCase {
  const char* input;
  const char* normalized;  // empty: refused with `error`
  const char* masked;
  const char* error;
};

class PhoneNumbers : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(PhoneNumbers, NormaliseMaskOrRefuse) {
  const auto& c = GetParam();
  if (*c.normalized == '\0') {
    try {
      PhoneAccountController::normalizePhoneNumber(QString::fromUtf8(c.input));
      FAIL() << c.input;
    } catch (const PhoneAccountException& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(c.error));
    }
    return;
  }
  const QString normalized =
      PhoneAccountController::normalizePhoneNumber(QString::fromUtf8(c.input));
  EXPECT_EQ(normalized, QString::fromUtf8(c.normalized)) << c.input;
  EXPECT_EQ(PhoneAccountController::maskPhoneNumber(normalized), QString::fromUtf8(c.masked));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PhoneNumbers,
    ::testing::Values(PhoneCase{"139 1234 5678", "+8613912345678", "+86 139****5678", ""},
                      PhoneCase{"(139)1234-5678", "+8613912345678", "+86 139****5678", ""},
                      PhoneCase{"（139）1234 5678", "+8613912345678", "+86 139****5678", ""},
                      PhoneCase{"+1 (415) 555-0100", "+14155550100", "141****0100", ""},
                      PhoneCase{"8613912345678", "+8613912345678", "+86 139****5678", ""},
                      PhoneCase{"1234567", "+1234567", "+1234567", ""},
                      PhoneCase{"12345", "", "", "请输入有效的手机号"},
                      PhoneCase{"1234567890123456", "", "", "请输入有效的手机号"},
                      PhoneCase{"   ", "", "", "请输入手机号"}));

TEST(PhoneAccount, SameNumberSameUserId) {
  const QString a = PhoneAccountController::deriveUserId(
      PhoneAccountController::normalizePhoneNumber(QStringLiteral("139 1234 5678")));
  const QString b = PhoneAccountController::deriveUserId(
      PhoneAccountController::normalizePhoneNumber(QStringLiteral("(139)1234-5678")));
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.startsWith(QStringLiteral("usr_")));
  EXPECT_EQ(a.size(), 24);
}

TEST(PhoneAccount, SignInWritesTheLocalSessionAndSignOutRemovesIt) {
  Fixture f;
  FakeClock clock(1'780'000'000'000);
  PhoneAccountController controller(f.store, clock);
  testing::drainEvents();
  EXPECT_EQ(controller.snapshot().status, AccountSessionStatus::signedOut);
  testing::waitFor(controller.signInWithPhone(QStringLiteral("139 1234 5678")));
  ASSERT_EQ(controller.snapshot().status, AccountSessionStatus::signedIn);
  const auto& session = *controller.snapshot().session;
  EXPECT_EQ(session.expiresAtEpochMs, 1'780'000'000'000 + 315'360'000'000LL);
  EXPECT_EQ(session.profile.displayName, QStringLiteral("+86 139****5678"));
  EXPECT_TRUE(session.accessToken.startsWith(QStringLiteral("local-phone-access:usr_")));
  const QString stored = *f.raw();
  EXPECT_TRUE(stored.startsWith(QStringLiteral("{\"schemaVersion\":1,\"accessToken\":")));
  EXPECT_TRUE(stored.contains(QStringLiteral("\"avatarUrl\":null,\"provider\":\"phone\"")));
  testing::waitFor(controller.signOut());
  EXPECT_EQ(controller.snapshot().status, AccountSessionStatus::signedOut);
  EXPECT_FALSE(f.raw());
}

TEST(PhoneAccount, FailuresBecomeTheErrorSnapshot) {
  Fixture f;
  FakeClock clock;
  PhoneAccountController controller(f.store, clock);
  testing::drainEvents();
  testing::waitFor(controller.signInWithPhone(QStringLiteral("12")));
  EXPECT_EQ(controller.snapshot().status, AccountSessionStatus::error);
  EXPECT_EQ(controller.snapshot().message, QStringLiteral("请输入有效的手机号"));
  f.keyring->failWrites = true;
  testing::waitFor(controller.signInWithPhone(QStringLiteral("13912345678")));
  EXPECT_EQ(controller.snapshot().message, QStringLiteral("手机号账号保存失败"));
}

TEST(PhoneAccount, UnreadableKeyringLoadsAsError) {
  Fixture f;
  f.keyring->failReads = true;
  FakeClock clock;
  PhoneAccountController controller(f.store, clock);
  testing::runEventsUntil(
      [&] { return controller.snapshot().status == AccountSessionStatus::error; });
  EXPECT_EQ(controller.snapshot().message, QStringLiteral("无法读取手机号账号状态"));
}

TEST(WechatSignIn, UnconfiguredServiceIsUnavailableAndCallbacksExpire) {
  Fixture f;
  WechatLoginController controller(f.store);
  EXPECT_EQ(controller.value().status, AccountSessionStatus::unavailable);
  EXPECT_EQ(controller.value().message, QStringLiteral("微信登录服务未配置"));
  EXPECT_TRUE(testing::waitFor(
      controller.handleIncomingLink(QStringLiteral("korvale://auth/wechat?state=x"))));
  EXPECT_EQ(controller.value().status, AccountSessionStatus::error);
  EXPECT_EQ(controller.value().message, QStringLiteral("微信登录回调已失效"));
  EXPECT_TRUE(
      testing::waitFor(controller.handleIncomingLink(QStringLiteral("korvale:/auth/wechat"))));
  EXPECT_FALSE(
      testing::waitFor(controller.handleIncomingLink(QStringLiteral("korvale://auth/other"))));
  EXPECT_FALSE(
      testing::waitFor(controller.handleIncomingLink(QStringLiteral("korvale://lookup?query=a"))));
}

}  // namespace
}  // namespace korvale::app
