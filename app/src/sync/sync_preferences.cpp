#include "sync/sync_preferences.hpp"

#include <QString>

#include "shared/key_value_preferences.hpp"

namespace korvale::app {
namespace {

using namespace std::chrono;

const QString kEnabledKey = QStringLiteral("korvale.sync.automation.enabled.v1");
const QString kIntervalKey = QStringLiteral("korvale.sync.automation.intervalMinutes.v1");
const QString kDefaultsVersionKey = QStringLiteral("korvale.sync.automation.defaultsVersion.v1");
constexpr int64_t kCurrentDefaultsVersion = 2;

}  // namespace

const std::array<milliseconds, 7>& SyncAutomationPreferences::intervalOptions() {
  static const std::array<milliseconds, 7> options = {minutes(15), minutes(30), hours(1), hours(3),
                                                      hours(6),    hours(12),   hours(24)};
  return options;
}

bool SyncAutomationPreferences::isCustomInterval(milliseconds interval) {
  const auto wholeMinutes = duration_cast<minutes>(interval).count();
  return wholeMinutes >= 60 && wholeMinutes <= 43'200 && wholeMinutes % 60 == 0;
}

milliseconds SyncAutomationPreferences::normalizedInterval(milliseconds interval) {
  for (auto option : intervalOptions()) {
    if (option == interval) return interval;
  }
  return isCustomInterval(interval) ? interval : milliseconds(minutes(15));
}

SyncAutomationPreferences SyncAutomationPreferences::copyWith(
    std::optional<bool> enabled, std::optional<milliseconds> interval) const {
  return {enabled.value_or(this->enabled), interval.value_or(this->interval)};
}

SharedPreferencesSyncAutomationPreferencesRepository::
    SharedPreferencesSyncAutomationPreferencesRepository(std::shared_ptr<KeyValuePreferences> store)
    : _store(std::move(store)) {
  if (!_store) throw KeyValuePreferencesUnavailable();
}

SyncAutomationPreferences SharedPreferencesSyncAutomationPreferencesRepository::load() {
  const auto enabled = _store->getBool(kEnabledKey);
  const auto intervalMinutes = _store->getInt(kIntervalKey);
  const auto defaultsVersion = _store->getInt(kDefaultsVersionKey).value_or(0);
  if (defaultsVersion < kCurrentDefaultsVersion) {
    const auto defaults = SyncAutomationPreferences::defaults();
    save(defaults);
    return defaults;
  }
  SyncAutomationPreferences preferences;
  preferences.enabled = enabled.value_or(true);
  preferences.interval =
      intervalMinutes ? SyncAutomationPreferences::normalizedInterval(minutes(*intervalMinutes))
                      : milliseconds(minutes(15));
  return preferences;
}

void SharedPreferencesSyncAutomationPreferencesRepository::save(
    const SyncAutomationPreferences& preferences) {
  _store->setBool(kEnabledKey, preferences.enabled);
  _store->setInt(kIntervalKey, duration_cast<minutes>(preferences.interval).count());
  _store->setInt(kDefaultsVersionKey, kCurrentDefaultsVersion);
}

}  // namespace korvale::app
