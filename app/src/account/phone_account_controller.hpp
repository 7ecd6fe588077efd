// The phone account: a local account identity derived from a phone number. No server is
// contacted and no code is sent; the session is stored on this device only. Neither the number
// nor the id derived from it is ever logged.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <memory>
#include <stdexcept>

#include "account/account_session.hpp"

namespace korvale::app {

class AppClock;
class KorvaleAccountSessionStore;

class PhoneAccountException : public std::runtime_error {
 public:
  explicit PhoneAccountException(QString message)
      : std::runtime_error(message.toStdString()), _message(std::move(message)) {}
  const QString& message() const { return _message; }

 private:
  QString _message;
};

class PhoneAccountController final : public QObject {
  Q_OBJECT
 public:
  // Starts loading the stored session at once.
  PhoneAccountController(std::shared_ptr<KorvaleAccountSessionStore> store, AppClock& clock,
                         QObject* parent = nullptr);

  const AccountSessionSnapshot& snapshot() const { return _snapshot; }

  // Signs in with the typed number; never fails (failures become the error snapshot).
  QCoro::Task<> signInWithPhone(QString phone);
  // Deletes the stored session, then signs out; a store failure passes on and changes nothing.
  QCoro::Task<> signOut();
  QCoro::Task<> load();

  // "+86" and the 11 digits of a mainland number, "+" and the digits of any other 7 to 15 digits.
  static QString normalizePhoneNumber(const QString& input);
  // The first 3 and last 4 digits around "****" ("+86 " kept in front of a mainland number).
  static QString maskPhoneNumber(const QString& normalized);
  // "usr_" and 20 hexadecimal digits of SHA-256("korvale-phone-account-v1:" + number).
  static QString deriveUserId(const QString& normalized);

 signals:
  void changed();

 private:
  void publish(AccountSessionSnapshot snapshot);

  std::shared_ptr<KorvaleAccountSessionStore> _store;
  AppClock& _clock;
  AccountSessionSnapshot _snapshot;
};

// WeChat sign-in: present, but the program carries no sign-in service configuration, so it only
// reports itself unavailable, and a sign-in callback link only reports that it has expired.
class WechatLoginController final : public QObject {
  Q_OBJECT
 public:
  explicit WechatLoginController(std::shared_ptr<KorvaleAccountSessionStore> store,
                                 QString serviceSetting = {}, QObject* parent = nullptr);

  const AccountSessionSnapshot& value() const { return _value; }
  QCoro::Task<> load();
  // True when the link is a WeChat sign-in callback (it is then consumed).
  QCoro::Task<bool> handleIncomingLink(QString link);
  static bool isWechatCallback(const QString& link);

 signals:
  void changed();

 private:
  void publish(AccountSessionSnapshot value);

  std::shared_ptr<KorvaleAccountSessionStore> _store;
  QString _serviceSetting;
  AccountSessionSnapshot _value;
};

}  // namespace korvale::app
