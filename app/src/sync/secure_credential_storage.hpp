// The platform's secure credential storage, as the secret store uses it: text items by name,
// read, written and deleted asynchronously. On this build the items live in the desktop's
// Secret Service (GNOME Keyring, KWallet) through QtKeychain, which is never allowed to fall back
// to storing them in clear.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <stdexcept>

namespace korvale::app {

// A failure of the storage itself (locked, missing or refusing).
class SecureStorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecureCredentialStorage {
 public:
  virtual ~SecureCredentialStorage() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
  virtual QCoro::Task<> write(QString name, QString value) = 0;
  // Deleting an absent item is no error.
  virtual QCoro::Task<> remove(QString name) = 0;
};

class QtKeychainCredentialStorage final : public SecureCredentialStorage {
 public:
  // Items are kept under the service name `service`.
  explicit QtKeychainCredentialStorage(QString service = QStringLiteral("korvale-darurid"));

  QCoro::Task<std::optional<QString>> read(QString name) override;
  QCoro::Task<> write(QString name, QString value) override;
  QCoro::Task<> remove(QString name) override;

 private:
  QString _service;
};

}  // namespace korvale::app
