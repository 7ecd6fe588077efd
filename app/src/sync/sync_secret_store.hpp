// Named secret entries of sync and sign-in (the drive profile, the workspace credential, the
// account session, cloud-drive sessions), kept as one JSON bundle {"version": 1, "values": {...}}
// in the platform's secure storage. Entries once left in the key-value preferences (the legacy
// bundle) are moved into secure storage the first time they are touched.
//
// Every operation checks the entry name ("^[a-z0-9][a-z0-9._-]{0,63}$"); write also checks the
// value (1 to 65,536 UTF-16 code units). All failures are SyncSecretStoreException with a Chinese
// message.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include "shared/operation_chain.hpp"

namespace korvale::app {

class KeyValuePreferences;
class SecureCredentialStorage;

class SyncSecretStoreException : public std::runtime_error {
 public:
  explicit SyncSecretStoreException(QString message);
  const QString& message() const { return _message; }
  // "SyncSecretStoreException: " followed by the message.
  QString toString() const;

 private:
  QString _message;
};

class SyncSecretStore {
 public:
  virtual ~SyncSecretStore() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
  virtual QCoro::Task<> write(QString name, QString value) = 0;
  // Deleting an absent entry is no error.
  virtual QCoro::Task<> remove(QString name) = 0;
};

// Entries in insertion order.
using SecretEntries = QList<QPair<QString, QString>>;

bool isValidSecretEntryName(const QString& name);
bool isValidSecretEntryValue(const QString& value);
// The bundle's compact JSON text; decoding raises the bundle messages.
QString encodeSecretBundle(const SecretEntries& entries);
SecretEntries decodeSecretBundle(const QString& text);

// A store of one bundle text; it caches the entries after the first successful load and
// rewrites the whole bundle on every change, one operation at a time.
class BundleSyncSecretStore : public SyncSecretStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString name) override;
  QCoro::Task<> write(QString name, QString value) override;
  QCoro::Task<> remove(QString name) override;

 protected:
  // The stored entries (loaded from storage); failures raise SyncSecretStoreException.
  virtual QCoro::Task<SecretEntries> loadEntries() = 0;
  // Stores the whole bundle; failures raise SyncSecretStoreException.
  virtual QCoro::Task<> storeEntries(const SecretEntries& entries) = 0;

 private:
  QCoro::Task<SecretEntries> entries();
  QCoro::Task<> change(QString name, std::optional<QString> value);

  std::optional<SecretEntries> _cache;
  OperationChain _chain;
};

// The bundle in the platform's secure storage, item "korvale.sync.v1.bundle.v2".
class SecureSyncSecretStore final : public BundleSyncSecretStore {
 public:
  explicit SecureSyncSecretStore(std::shared_ptr<SecureCredentialStorage> storage);

 protected:
  QCoro::Task<SecretEntries> loadEntries() override;
  QCoro::Task<> storeEntries(const SecretEntries& entries) override;

 private:
  QCoro::Task<SecretEntries> migrateOlderItems();
  std::shared_ptr<SecureCredentialStorage> _storage;
};

// The legacy bundle in the key-value preferences: read and emptied, never filled.
class SharedPreferencesSyncSecretStore final : public BundleSyncSecretStore {
 public:
  explicit SharedPreferencesSyncSecretStore(std::shared_ptr<KeyValuePreferences> preferences);

 protected:
  QCoro::Task<SecretEntries> loadEntries() override;
  QCoro::Task<> storeEntries(const SecretEntries& entries) override;

 private:
  std::shared_ptr<KeyValuePreferences> _preferences;
};

class LegacyMigratingSyncSecretStore final : public SyncSecretStore {
 public:
  LegacyMigratingSyncSecretStore(std::shared_ptr<SyncSecretStore> primary,
                                 std::shared_ptr<SyncSecretStore> legacy);

  QCoro::Task<std::optional<QString>> read(QString name) override;
  QCoro::Task<> write(QString name, QString value) override;
  QCoro::Task<> remove(QString name) override;

 private:
  QCoro::Task<> removeFromLegacy(QString name);

  std::shared_ptr<SyncSecretStore> _primary;
  std::shared_ptr<SyncSecretStore> _legacy;
  QSet<QString> _settled;
  bool _legacyUnavailable = false;
};

// The store the application shares: secure storage first, the legacy preferences bundle moved
// into it. Made once and handed to every user of the entries.
std::shared_ptr<SyncSecretStore> createDefaultSyncSecretStore(
    std::shared_ptr<SecureCredentialStorage> storage,
    std::shared_ptr<KeyValuePreferences> preferences);

}  // namespace korvale::app
