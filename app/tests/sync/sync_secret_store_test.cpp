#include "sync/sync_secret_store.hpp"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "coroutine_wait.hpp"
#include "memory_credential_storage.hpp"
#include "shared/key_value_preferences.hpp"
#include "test_folders.hpp"

namespace korvale::app {
namespace {

using testing::MemoryCredentialStorage;
const QString kBundle = QStringLiteral("korvale.sync.v1.bundle.v2");

struct Fixture {
  testing::TestFolder folder;
  std::shared_ptr<MemoryCredentialStorage> keyring = std::make_shared<MemoryCredentialStorage>();
  std::shared_ptr<KeyValuePreferences> preferences =
      std::make_shared<KeyValuePreferences>(folder.file("prefs.json"));
  std::shared_ptr<SyncSecretStore> store = createDefaultSyncSecretStore(keyring, preferences);

  std::optional<QString> read(const QString& name) { return testing::waitFor(store->read(name)); }
  void write(const QString& name, const QString& value) {
    testing::waitFor(store->write(name, value));
  }
};

QString failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const SyncSecretStoreException& error) {
    return error.message();
  }
  return {};
}

struct NameCase {
  QString name;
  bool valid;
};

class EntryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNames, AreCheckedBeforeAnyStorageAccess) {
  Fixture f;
  const auto& c = GetParam();
  const QString failure = failureOf([&] { f.write(c.name, QStringLiteral("x")); });
  EXPECT_EQ(failure.isEmpty(), c.valid) << c.name.toStdString();
  if (!c.valid) {
    EXPECT_EQ(failure, QStringLiteral("安全存储键名无效"));
    EXPECT_EQ(f.keyring->reads + f.keyring->writes, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, EntryNames,
                         ::testing::Values(NameCase{QStringLiteral("account.session"), true},
                                           NameCase{QStringLiteral("a"), true},
                                           NameCase{QString(64, u'a'), true},
                                           NameCase{QString(65, u'a'), false},
                                           NameCase{QStringLiteral("Account"), false},
                                           NameCase{QStringLiteral(".hidden"), false},
                                           NameCase{QString(), false},
                                           NameCase{QStringLiteral("a b"), false}));

TEST(SecretValues, SixtyFourKibiUnitsAreTheLimit) {
  Fixture f;
  EXPECT_TRUE(failureOf([&] { f.write(QStringLiteral("big"), QString(65536, u'x')); }).isEmpty());
  EXPECT_EQ(failureOf([&] { f.write(QStringLiteral("big"), QString(65537, u'x')); }),
            QStringLiteral("安全存储内容为空或超过 64 KiB 上限"));
  EXPECT_EQ(failureOf([&] { f.write(QStringLiteral("big"), QString()); }),
            QStringLiteral("安全存储内容为空或超过 64 KiB 上限"));
}

TEST(SecretBundle, EntriesLiveInOneSecureItemInInsertionOrder) {
  Fixture f;
  f.write(QStringLiteral("provider.profile"), QStringLiteral("p"));
  f.write(QStringLiteral("account.session"), QStringLiteral("s"));
  f.write(QStringLiteral("provider.profile"), QStringLiteral("p2"));
  EXPECT_EQ(f.keyring->items.value(kBundle),
            QStringLiteral("{\"version\":1,\"values\":{\"provider.profile\":\"p2\","
                           "\"account.session\":\"s\"}}"));
  testing::waitFor(f.store->remove(QStringLiteral("provider.profile")));
  testing::waitFor(f.store->remove(QStringLiteral("never.written")));
  EXPECT_EQ(f.read(QStringLiteral("account.session")), QStringLiteral("s"));
  EXPECT_EQ(f.read(QStringLiteral("provider.profile")), std::nullopt);
}

TEST(SecretBundle, ConcurrentWritesOfDifferentEntriesKeepBoth) {
  Fixture f;
  auto first = f.store->write(QStringLiteral("one"), QStringLiteral("1"));
  auto second = f.store->write(QStringLiteral("two"), QStringLiteral("2"));
  testing::waitFor(std::move(first));
  testing::waitFor(std::move(second));
  EXPECT_EQ(f.read(QStringLiteral("one")), QStringLiteral("1"));
  EXPECT_EQ(f.read(QStringLiteral("two")), QStringLiteral("2"));
}

struct BundleCase {
  QString text;
  QString failure;
};

class DamagedBundles : public ::testing::TestWithParam<BundleCase> {};

TEST_P(DamagedBundles, FailEveryOperationWithTheirMessage) {
  Fixture f;
  f.keyring->items.insert(kBundle, GetParam().text);
  EXPECT_EQ(failureOf([&] { f.read(QStringLiteral("account.session")); }), GetParam().failure);
  EXPECT_EQ(failureOf([&] { f.write(QStringLiteral("x"), QStringLiteral("y")); }),
            GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, DamagedBundles,
    ::testing::Values(BundleCase{QStringLiteral("{not json"), QStringLiteral("安全存储包无法解析")},
                      BundleCase{QStringLiteral("{\"version\":2,\"values\":{}}"),
                                 QStringLiteral("安全存储包版本无效")},
                      BundleCase{QStringLiteral("[]"), QStringLiteral("安全存储包版本无效")},
                      BundleCase{QStringLiteral("{\"version\":1}"),
                                 QStringLiteral("安全存储包格式无效")},
                      BundleCase{QStringLiteral("{\"version\":1,\"values\":{\"a\":1}}"),
                                 QStringLiteral("安全存储包字段无效")},
                      BundleCase{QStringLiteral("{\"version\":1,\"values\":{\"A\":\"x\"}}"),
                                 QStringLiteral("安全存储键名无效")},
                      BundleCase{QStringLiteral("{\"version\":1,\"values\":{\"a\":\"\"}}"),
                                 QStringLiteral("安全存储内容为空或超过 64 KiB 上限")}));

TEST(SecretBundle, StorageFailuresGetTheirMessages) {
  Fixture f;
  f.keyring->failReads = true;
  EXPECT_EQ(failureOf([&] { f.read(QStringLiteral("a")); }),
            QStringLiteral("无法读取设备安全存储"));
  f.keyring->failReads = false;
  f.keyring->failWrites = true;
  EXPECT_EQ(failureOf([&] { f.write(QStringLiteral("a"), QStringLiteral("b")); }),
            QStringLiteral("无法写入设备安全存储"));
  f.keyring->failWrites = false;
  EXPECT_EQ(f.read(QStringLiteral("a")), std::nullopt);  // the failed write changed nothing
}

TEST(SecretMigration, OlderPerEntryItemsBecomeTheBundle) {
  Fixture f;
  f.keyring->items.insert(QStringLiteral("korvale.sync.v1.account.session"), QStringLiteral("s"));
  f.keyring->items.insert(QStringLiteral("korvale.sync.v1.provider.profile"), QStringLiteral("p"));
  EXPECT_EQ(f.read(QStringLiteral("account.session")), QStringLiteral("s"));
  EXPECT_TRUE(f.keyring->items.contains(kBundle));
  EXPECT_FALSE(f.keyring->items.contains(QStringLiteral("korvale.sync.v1.account.session")));
  EXPECT_FALSE(f.keyring->items.contains(QStringLiteral("korvale.sync.v1.provider.profile")));
}

TEST(SecretMigration, LegacyPreferenceEntriesMoveIntoSecureStorageOnce) {
  Fixture f;
  f.preferences->setString(
      kBundle, encodeSecretBundle({{QStringLiteral("account.session"), QStringLiteral("old")},
                                   {QStringLiteral("other"), QStringLiteral("o")}}));
  EXPECT_EQ(f.read(QStringLiteral("account.session")), QStringLiteral("old"));
  EXPECT_TRUE(f.keyring->items.value(kBundle).contains(QStringLiteral("old")));
  EXPECT_FALSE(f.preferences->getString(kBundle)->contains(QStringLiteral("account.session")));
  // A deleted entry is not revived from a stale legacy copy.
  testing::waitFor(f.store->remove(QStringLiteral("other")));
  EXPECT_EQ(f.read(QStringLiteral("other")), std::nullopt);
}

}  // namespace
}  // namespace korvale::app
