// The one signed-in account session of this device and its stored JSON form, kept in the secret
// store under "account.session".
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace korvale::app {

// A record that breaks the session rules (its text says which).
class AccountSessionFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct KorvaleAccountProfile {
  QString userId;
  QString displayName;
  std::optional<QString> avatarUrl;
  QString provider;
  std::optional<QString> phoneNumber;

  bool operator==(const KorvaleAccountProfile&) const = default;
};

struct KorvaleAccountSession {
  QString accessToken;
  QString refreshToken;
  int64_t expiresAtEpochMs = 0;
  KorvaleAccountProfile profile;

  bool operator==(const KorvaleAccountSession&) const = default;

  // {"schemaVersion":1,"accessToken":…,"refreshToken":…,"expiresAtEpochMs":…,"profile":{"userId":…,
  // "displayName":…,"avatarUrl":…,"provider":…,"phoneNumber":…}}, absent values as null.
  QString encode() const;
  // Refuses anything but a valid record with AccountSessionFormatError.
  static KorvaleAccountSession decode(const QString& text);
};

enum class AccountSessionStatus { signedOut, signingIn, signedIn, unavailable, error };
QString toString(AccountSessionStatus status);

struct AccountSessionSnapshot {
  AccountSessionStatus status = AccountSessionStatus::signedOut;
  std::optional<KorvaleAccountSession> session;
  std::optional<QString> message;

  bool operator==(const AccountSessionSnapshot&) const = default;
};

}  // namespace korvale::app
