#include "account/account_session_store.hpp"

#include "sync/sync_secret_store.hpp"

namespace korvale::app {
namespace {
const QString kSessionEntry = QStringLiteral("account.session");
}

KorvaleAccountSessionStore::KorvaleAccountSessionStore(std::shared_ptr<SyncSecretStore> secrets)
    : _secrets(std::move(secrets)) {}

QCoro::Task<std::optional<KorvaleAccountSession>> KorvaleAccountSessionStore::read() {
  const std::optional<QString> text = co_await _secrets->read(kSessionEntry);
  if (!text) co_return std::nullopt;
  std::optional<KorvaleAccountSession> session;
  try {
    session = KorvaleAccountSession::decode(*text);
  } catch (const AccountSessionFormatError&) {
  }
  if (!session) co_await clear();  // a damaged or outdated record is dropped silently
  co_return session;
}

QCoro::Task<> KorvaleAccountSessionStore::write(KorvaleAccountSession session) {
  co_await _secrets->write(kSessionEntry, session.encode());
}

QCoro::Task<> KorvaleAccountSessionStore::clear() {
  co_await _secrets->remove(kSessionEntry);
}

}  // namespace korvale::app
