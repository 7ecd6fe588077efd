#include "sync/sync_secret_store.hpp"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "shared/key_value_preferences.hpp"
#include "sync/secure_credential_storage.hpp"

namespace korvale::app {
namespace {

const QString kBundleName = QStringLiteral("korvale.sync.v1.bundle.v2");
const QString kOlderItemPrefix = QStringLiteral("korvale.sync.v1.");
constexpr qsizetype kMaximumValueLength = 65536;
constexpr qsizetype kMaximumBundleLength = 262144;

const char* const kInvalidName = "安全存储键名无效";
const char* const kInvalidValue = "安全存储内容为空或超过 64 KiB 上限";

[[noreturn]] void fail(const char* message) {
  throw SyncSecretStoreException(QString::fromUtf8(message));
}

void checkName(const QString& name) {
  if (!isValidSecretEntryName(name)) fail(kInvalidName);
}

// The entry names that the program uses; the older one-item-per-entry layout is probed by these
// names, since the platform's storage cannot list its items.
const QStringList& knownEntryNames() {
  static const QStringList names = {QStringLiteral("provider.profile"),
                                    QStringLiteral("workspace.credential.v1"),
                                    QStringLiteral("workspace.recovery-confirmation.v1"),
                                    QStringLiteral("account.session"),
                                    QStringLiteral("listening.cloud.aliyun-drive.session.v1"),
                                    QStringLiteral("listening.cloud.aliyun-drive.pending.v1"),
                                    QStringLiteral("listening.cloud.baidu-netdisk.session.v1"),
                                    QStringLiteral("listening.cloud.baidu-netdisk.pending.v1")};
  return names;
}

std::optional<QString> lookUp(const SecretEntries& entries, const QString& name) {
  for (const auto& [key, value] : entries) {
    if (key == name) return value;
  }
  return std::nullopt;
}

void setEntry(SecretEntries& entries, const QString& name, const std::optional<QString>& value) {
  for (qsizetype i = 0; i < entries.size(); ++i) {
    if (entries[i].first == name) {
      if (value) {
        entries[i].second = *value;
      } else {
        entries.removeAt(i);
      }
      return;
    }
  }
  if (value) entries.append({name, *value});
}

}  // namespace

SyncSecretStoreException::SyncSecretStoreException(QString message)
    : std::runtime_error(message.toStdString()), _message(std::move(message)) {}

QString SyncSecretStoreException::toString() const {
  return QStringLiteral("SyncSecretStoreException: ") + _message;
}

bool isValidSecretEntryName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9._-]{0,63}$"));
  return pattern.match(name).hasMatch();
}

bool isValidSecretEntryValue(const QString& value) {
  return !value.isEmpty() && value.size() <= kMaximumValueLength;
}

QString encodeSecretBundle(const SecretEntries& entries) {
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  for (const auto& [name, value] : entries) values[name.toStdString()] = value.toStdString();
  nlohmann::ordered_json bundle = nlohmann::ordered_json::object();
  bundle["version"] = 1;
  bundle["values"] = std::move(values);
  return QString::fromStdString(bundle.dump());
}

SecretEntries decodeSecretBundle(const QString& text) {
  const std::string utf8 = text.toStdString();
  const auto bundle = nlohmann::ordered_json::parse(utf8, nullptr, false);
  if (bundle.is_discarded()) fail("安全存储包无法解析");
  const auto version = bundle.is_object() ? bundle.find("version") : bundle.end();
  if (!bundle.is_object() || version == bundle.end() || !version->is_number() || *version != 1) {
    fail("安全存储包版本无效");
  }
  const auto values = bundle.find("values");
  if (values == bundle.end() || !values->is_object()) fail("安全存储包格式无效");
  SecretEntries entries;
  for (const auto& [name, value] : values->items()) {
    if (!value.is_string()) fail("安全存储包字段无效");
    const QString entryName = QString::fromStdString(name);
    const QString entryValue = QString::fromStdString(value.get<std::string>());
    if (!isValidSecretEntryName(entryName)) fail(kInvalidName);
    if (!isValidSecretEntryValue(entryValue)) fail(kInvalidValue);
    entries.append({entryName, entryValue});
  }
  return entries;
}

QCoro::Task<SecretEntries> BundleSyncSecretStore::entries() {
  if (!_cache) _cache = co_await loadEntries();  // a failed load is not cached
  co_return SecretEntries(*_cache);  // a copy: returning the member itself would move it out
}

QCoro::Task<std::optional<QString>> BundleSyncSecretStore::read(QString name) {
  checkName(name);
  const auto turn = co_await _chain.acquire();
  const SecretEntries loaded = co_await entries();
  co_return lookUp(loaded, name);
}

QCoro::Task<> BundleSyncSecretStore::write(QString name, QString value) {
  checkName(name);
  if (!isValidSecretEntryValue(value)) fail(kInvalidValue);
  co_await change(name, value);
}

QCoro::Task<> BundleSyncSecretStore::remove(QString name) {
  checkName(name);
  co_await change(name, std::nullopt);
}

QCoro::Task<> BundleSyncSecretStore::change(QString name, std::optional<QString> value) {
  const auto turn = co_await _chain.acquire();
  SecretEntries next = co_await entries();
  if (!value && !lookUp(next, name)) co_return;  // deleting an absent entry stores nothing
  setEntry(next, name, value);
  co_await storeEntries(next);
  _cache = std::move(next);
}

SecureSyncSecretStore::SecureSyncSecretStore(std::shared_ptr<SecureCredentialStorage> storage)
    : _storage(std::move(storage)) {}

QCoro::Task<SecretEntries> SecureSyncSecretStore::loadEntries() {
  std::optional<QString> text;
  try {
    text = co_await _storage->read(kBundleName);
  } catch (const SecureStorageError&) {
    fail("无法读取设备安全存储");
  }
  if (text) co_return decodeSecretBundle(*text);
  co_return co_await migrateOlderItems();
}

// Items of the older layout ("korvale.sync.v1." and the entry name) become the bundle; the old
// items are then deleted one by one, failures of those deletions ignored.
QCoro::Task<SecretEntries> SecureSyncSecretStore::migrateOlderItems() {
  SecretEntries kept;
  for (const QString& name : knownEntryNames()) {
    std::optional<QString> value;
    try {
      value = co_await _storage->read(kOlderItemPrefix + name);
    } catch (const SecureStorageError&) {
      fail("无法读取设备安全存储");
    }
    if (value && isValidSecretEntryValue(*value)) kept.append({name, *value});
  }
  if (kept.isEmpty()) co_return kept;
  co_await storeEntries(kept);
  for (const auto& entry : kept) {
    try {
      co_await _storage->remove(kOlderItemPrefix + entry.first);
    } catch (const SecureStorageError&) {
    }
  }
  co_return kept;
}

QCoro::Task<> SecureSyncSecretStore::storeEntries(const SecretEntries& entries) {
  const QString text = encodeSecretBundle(entries);
  if (text.size() > kMaximumBundleLength) fail("安全存储内容超过 256 KiB 上限");
  try {
    co_await _storage->write(kBundleName, text);
  } catch (const SecureStorageError&) {
    fail("无法写入设备安全存储");
  }
}

SharedPreferencesSyncSecretStore::SharedPreferencesSyncSecretStore(
    std::shared_ptr<KeyValuePreferences> preferences)
    : _preferences(std::move(preferences)) {}

QCoro::Task<SecretEntries> SharedPreferencesSyncSecretStore::loadEntries() {
  if (!_preferences) fail("无法读取本机配置存储");
  std::optional<QString> text;
  try {
    text = _preferences->getString(kBundleName);
  } catch (const std::exception&) {
    fail("无法读取本机配置存储");
  }
  co_return text ? decodeSecretBundle(*text) : SecretEntries{};
}

QCoro::Task<> SharedPreferencesSyncSecretStore::storeEntries(const SecretEntries& entries) {
  const QString text = encodeSecretBundle(entries);
  if (text.size() > kMaximumBundleLength) fail("本机配置内容超过 256 KiB 上限");
  if (!_preferences) fail("无法写入本机配置存储");
  try {
    _preferences->setString(kBundleName, text);
  } catch (const std::exception&) {
    fail("无法写入本机配置存储");
  }
  co_return;
}

LegacyMigratingSyncSecretStore::LegacyMigratingSyncSecretStore(
    std::shared_ptr<SyncSecretStore> primary, std::shared_ptr<SyncSecretStore> legacy)
    : _primary(std::move(primary)), _legacy(std::move(legacy)) {}

QCoro::Task<std::optional<QString>> LegacyMigratingSyncSecretStore::read(QString name) {
  checkName(name);
  if (!_legacyUnavailable && !_settled.contains(name)) {
    std::optional<QString> legacyValue;
    bool legacyRead = false;
    try {
      legacyValue = co_await _legacy->read(name);
      legacyRead = true;
    } catch (const SyncSecretStoreException&) {
      _legacyUnavailable = true;
    }
    if (legacyRead && legacyValue) {
      co_await _primary->write(name, *legacyValue);
      co_await removeFromLegacy(name);
      _settled.insert(name);
      co_return legacyValue;
    }
    if (legacyRead) _settled.insert(name);
  }
  co_return co_await _primary->read(name);
}

QCoro::Task<> LegacyMigratingSyncSecretStore::write(QString name, QString value) {
  co_await _primary->write(name, value);
  co_await removeFromLegacy(name);
  _settled.insert(name);
}

QCoro::Task<> LegacyMigratingSyncSecretStore::remove(QString name) {
  co_await _primary->remove(name);
  co_await removeFromLegacy(name);
  _settled.insert(name);
}

QCoro::Task<> LegacyMigratingSyncSecretStore::removeFromLegacy(QString name) {
  if (_legacyUnavailable) co_return;
  try {
    co_await _legacy->remove(name);
  } catch (const SyncSecretStoreException&) {
    _legacyUnavailable = true;
  }
}

std::shared_ptr<SyncSecretStore> createDefaultSyncSecretStore(
    std::shared_ptr<SecureCredentialStorage> storage,
    std::shared_ptr<KeyValuePreferences> preferences) {
  return std::make_shared<LegacyMigratingSyncSecretStore>(
      std::make_shared<SecureSyncSecretStore>(std::move(storage)),
      std::make_shared<SharedPreferencesSyncSecretStore>(std::move(preferences)));
}

}  // namespace korvale::app
