#include "account/phone_account_controller.hpp"

#include <QCryptographicHash>
#include <QPointer>
#include <QUrl>

#include "account/account_session_store.hpp"
#include "shared/app_clock.hpp"
#include "shared/coroutines.hpp"

namespace korvale::app {
namespace {

constexpr int64_t kPhoneSessionLifetimeMs = 315'360'000LL * 1000;  // 3,650 days

// The stored session as a tile shows it; a store that cannot be read is the error state.
QCoro::Task<AccountSessionSnapshot> readStoredSession(
    std::shared_ptr<KorvaleAccountSessionStore> store, QString unreadable) {
  try {
    const auto session = co_await store->read();
    co_return session
        ? AccountSessionSnapshot{AccountSessionStatus::signedIn, session, std::nullopt}
        : AccountSessionSnapshot{};
  } catch (...) {
    co_return AccountSessionSnapshot{AccountSessionStatus::error, std::nullopt, unreadable};
  }
}

}  // namespace

PhoneAccountController::PhoneAccountController(std::shared_ptr<KorvaleAccountSessionStore> store,
                                               AppClock& clock, QObject* parent)
    : QObject(parent), _store(std::move(store)), _clock(clock) {
  detach(load());
}

QCoro::Task<> PhoneAccountController::load() {
  QPointer<PhoneAccountController> self(this);
  const auto next = co_await readStoredSession(_store, QStringLiteral("无法读取手机号账号状态"));
  if (self) publish(next);
}

QCoro::Task<> PhoneAccountController::signInWithPhone(QString phone) {
  QPointer<PhoneAccountController> self(this);
  publish({AccountSessionStatus::signingIn, std::nullopt, std::nullopt});
  AccountSessionSnapshot next;
  try {
    const QString number = normalizePhoneNumber(phone);
    const QString userId = deriveUserId(number);
    KorvaleAccountSession session;
    session.accessToken = QStringLiteral("local-phone-access:") + userId;
    session.refreshToken = QStringLiteral("local-phone-refresh:") + userId;
    session.expiresAtEpochMs = _clock.utcNowMs() + kPhoneSessionLifetimeMs;
    session.profile = {userId, maskPhoneNumber(number), std::nullopt, QStringLiteral("phone"),
                       number};
    co_await _store->write(session);
    next = {AccountSessionStatus::signedIn, session, std::nullopt};
  } catch (const PhoneAccountException& error) {
    next = {AccountSessionStatus::error, std::nullopt, error.message()};
  } catch (...) {
    next = {AccountSessionStatus::error, std::nullopt, QStringLiteral("手机号账号保存失败")};
  }
  if (self) publish(next);
}

QCoro::Task<> PhoneAccountController::signOut() {
  QPointer<PhoneAccountController> self(this);
  co_await _store->clear();
  if (self) publish({});
}

void PhoneAccountController::publish(AccountSessionSnapshot snapshot) {
  _snapshot = std::move(snapshot);
  emit changed();
}

QString PhoneAccountController::normalizePhoneNumber(const QString& input) {
  QString text = input.trimmed();
  if (text.isEmpty()) throw PhoneAccountException(QStringLiteral("请输入手机号"));
  QString compact;
  for (QChar c : text) {
    if (c.isSpace() || c == u'-' || c == u'(' || c == u')' || c == u'（' || c == u'）') continue;
    compact.append(c);
  }
  const bool plus = compact.startsWith(u'+');
  QString digits;
  for (QChar c : plus ? compact.mid(1) : compact) {
    if (c >= u'0' && c <= u'9') digits.append(c);
  }
  if (digits.size() < 7 || digits.size() > 15) {
    throw PhoneAccountException(QStringLiteral("请输入有效的手机号"));
  }
  if (plus) return QStringLiteral("+") + digits;
  if (digits.size() == 11 && digits.startsWith(u'1')) return QStringLiteral("+86") + digits;
  return QStringLiteral("+") + digits;
}

QString PhoneAccountController::maskPhoneNumber(const QString& normalized) {
  QString digits;
  for (QChar c : normalized) {
    if (c >= u'0' && c <= u'9') digits.append(c);
  }
  if (digits.size() <= 7) return normalized;
  QString prefix;
  if (normalized.startsWith(QLatin1String("+86"))) {
    digits = digits.mid(2);
    prefix = QStringLiteral("+86 ");
  }
  if (digits.size() <= 7) return normalized;
  return prefix + digits.left(3) + QStringLiteral("****") + digits.right(4);
}

QString PhoneAccountController::deriveUserId(const QString& normalized) {
  const QByteArray digest =
      QCryptographicHash::hash((QStringLiteral("korvale-phone-account-v1:") + normalized).toUtf8(),
                               QCryptographicHash::Sha256);
  return QStringLiteral("usr_") + QString::fromLatin1(digest.toHex().left(20));
}

WechatLoginController::WechatLoginController(std::shared_ptr<KorvaleAccountSessionStore> store,
                                             QString serviceSetting, QObject* parent)
    : QObject(parent), _store(std::move(store)), _serviceSetting(std::move(serviceSetting)) {
  detach(load());
}

QCoro::Task<> WechatLoginController::load() {
  if (_serviceSetting.trimmed().isEmpty()) {
    publish(
        {AccountSessionStatus::unavailable, std::nullopt, QStringLiteral("微信登录服务未配置")});
    co_return;
  }
  QPointer<WechatLoginController> self(this);
  const auto next = co_await readStoredSession(_store, QStringLiteral("无法读取微信登录状态"));
  if (self) publish(next);
}

QCoro::Task<bool> WechatLoginController::handleIncomingLink(QString link) {
  if (!isWechatCallback(link)) co_return false;
  publish({AccountSessionStatus::error, std::nullopt, QStringLiteral("微信登录回调已失效")});
  co_return true;
}

bool WechatLoginController::isWechatCallback(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String("korvale"), Qt::CaseInsensitive) != 0) {
    return false;
  }
  const QString host = url.host();
  const QString path = url.path();
  return (host.compare(QLatin1String("auth"), Qt::CaseInsensitive) == 0 &&
          path == QLatin1String("/wechat")) ||
         (host.isEmpty() && path == QLatin1String("/auth/wechat"));
}

void WechatLoginController::publish(AccountSessionSnapshot value) {
  _value = std::move(value);
  emit changed();
}

}  // namespace korvale::app
