#include "privacy/privacy_consent_repository.hpp"

#include "shared/key_value_preferences.hpp"

#ifndef KORVALE_PRIVACY_POLICY_URL
#define KORVALE_PRIVACY_POLICY_URL ""
#endif
#ifndef KORVALE_USER_AGREEMENT_URL
#define KORVALE_USER_AGREEMENT_URL ""
#endif

namespace korvale::app {
namespace {
const QString kVersionKey = QStringLiteral("korvale.privacy.consent.version");
const QString kAcceptedAtKey = QStringLiteral("korvale.privacy.consent.accepted_at_ms");

std::optional<QString> link(const char* setting) {
  const QString value = QString::fromUtf8(setting);
  if (value.isEmpty()) return std::nullopt;
  return value;
}
}  // namespace

SharedPreferencesPrivacyConsentRepository::SharedPreferencesPrivacyConsentRepository(
    std::shared_ptr<KeyValuePreferences> store)
    : _store(std::move(store)) {
  if (!_store) throw KeyValuePreferencesUnavailable();
}

std::optional<PrivacyConsentRecord> SharedPreferencesPrivacyConsentRepository::load() {
  const auto version = _store->getInt(kVersionKey);
  const auto acceptedAt = _store->getInt(kAcceptedAtKey);
  if (!version || !acceptedAt || *acceptedAt <= 0) return std::nullopt;
  return PrivacyConsentRecord{*version, *acceptedAt};
}

void SharedPreferencesPrivacyConsentRepository::accept(int64_t acceptedAtMs) {
  if (acceptedAtMs < 1) throw PrivacyConsentException(QStringLiteral("隐私同意时间无效"));
  _store->setInt(kAcceptedAtKey, acceptedAtMs);
  _store->setInt(kVersionKey, kCurrentPrivacyConsentVersion);
}

void SharedPreferencesPrivacyConsentRepository::withdraw() {
  _store->remove(kVersionKey);
  _store->remove(kAcceptedAtKey);
}

bool SharedPreferencesPrivacyConsentRepository::isAccepted(
    const std::optional<PrivacyConsentRecord>& record) {
  return record && record->version == kCurrentPrivacyConsentVersion && record->acceptedAtMs > 0;
}

PrivacyDocumentLinks PrivacyDocumentLinks::fromEnvironment() {
  return {link(KORVALE_PRIVACY_POLICY_URL), link(KORVALE_USER_AGREEMENT_URL)};
}

}  // namespace korvale::app
