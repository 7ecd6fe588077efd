// The user's consent to the privacy policy and the user agreement, in the key-value preferences:
// "korvale.privacy.consent.version" (the accepted version; the current one is 2) and
// "korvale.privacy.consent.accepted_at_ms" (when, in ms since the epoch, always above 0).
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace korvale::app {

class KeyValuePreferences;

inline constexpr int64_t kCurrentPrivacyConsentVersion = 2;

class PrivacyConsentException : public std::runtime_error {
 public:
  explicit PrivacyConsentException(QString message)
      : std::runtime_error(message.toStdString()), _message(std::move(message)) {}
  const QString& message() const { return _message; }
  QString toString() const { return QStringLiteral("PrivacyConsentException: ") + _message; }

 private:
  QString _message;
};

struct PrivacyConsentRecord {
  int64_t version = 0;
  int64_t acceptedAtMs = 0;
};

class SharedPreferencesPrivacyConsentRepository {
 public:
  // Raises KeyValuePreferencesUnavailable without a preference service.
  explicit SharedPreferencesPrivacyConsentRepository(std::shared_ptr<KeyValuePreferences> store);

  // The record when both keys are present and the time is above 0; failures pass on.
  std::optional<PrivacyConsentRecord> load();
  // Writes the time first and then the version, so a crash between them reads as no consent.
  void accept(int64_t acceptedAtMs);
  // Removes the version and then the time.
  void withdraw();

  // Whether a record is the current consent (version exactly 2, time above 0).
  static bool isAccepted(const std::optional<PrivacyConsentRecord>& record);

 private:
  std::shared_ptr<KeyValuePreferences> _store;
};

// The public links of the two documents; an absent link shows the copy built into the program.
struct PrivacyDocumentLinks {
  std::optional<QString> privacyPolicy;
  std::optional<QString> userAgreement;

  // From the build settings KORVALE_PRIVACY_POLICY_URL and KORVALE_USER_AGREEMENT_URL (empty
  // means absent); this build defines neither.
  static PrivacyDocumentLinks fromEnvironment();
};

}  // namespace korvale::app
