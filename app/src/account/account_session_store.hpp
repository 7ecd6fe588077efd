// The signed-in account session in the secret store, entry "account.session".
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "account/account_session.hpp"

namespace korvale::app {

class SyncSecretStore;

class KorvaleAccountSessionStore {
 public:
  explicit KorvaleAccountSessionStore(std::shared_ptr<SyncSecretStore> secrets);

  // The stored session; none when absent. A damaged or outdated record is deleted and reads as
  // none; failures of the secret store pass on.
  QCoro::Task<std::optional<KorvaleAccountSession>> read();
  QCoro::Task<> write(KorvaleAccountSession session);
  QCoro::Task<> clear();

 private:
  std::shared_ptr<SyncSecretStore> _secrets;
};

}  // namespace korvale::app
