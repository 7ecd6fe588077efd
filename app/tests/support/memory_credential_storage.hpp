// The platform's credential storage kept in memory, for tests of what is built on it (the real
// one needs a desktop keyring; tests of the real program and of the keychain itself use that).
// Reads and writes can be made to fail, as a locked keyring does.
#pragma once

#include <QMap>

#include "sync/secure_credential_storage.hpp"

namespace korvale::app::testing {

class MemoryCredentialStorage final : public SecureCredentialStorage {
 public:
  QCoro::Task<std::optional<QString>> read(QString name) override {
    ++reads;
    if (failReads) throw SecureStorageError("the keyring is locked");
    if (!items.contains(name)) co_return std::nullopt;
    co_return items.value(name);
  }
  QCoro::Task<> write(QString name, QString value) override {
    ++writes;
    if (failWrites) throw SecureStorageError("the keyring refused the item");
    items.insert(name, value);
    co_return;
  }
  QCoro::Task<> remove(QString name) override {
    if (failWrites) throw SecureStorageError("the keyring refused the change");
    items.remove(name);
    co_return;
  }

  QMap<QString, QString> items;
  bool failReads = false;
  bool failWrites = false;
  int reads = 0;
  int writes = 0;
};

}  // namespace korvale::app::testing
