// The automatic sync settings (on or off, and the interval) and their stores.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace korvale::app {

class KeyValuePreferences;

struct SyncAutomationPreferences {
  bool enabled = true;
  std::chrono::milliseconds interval = std::chrono::minutes(15);

  static SyncAutomationPreferences defaults() { return {}; }
  // The seven presets: 15 min, 30 min, 1 h, 3 h, 6 h, 12 h, 24 h.
  static const std::array<std::chrono::milliseconds, 7>& intervalOptions();
  // A whole number of hours from 1 hour to 30 days.
  static bool isCustomInterval(std::chrono::milliseconds interval);
  // The interval itself when it is a preset or a custom interval, else 15 minutes.
  static std::chrono::milliseconds normalizedInterval(std::chrono::milliseconds interval);

  SyncAutomationPreferences copyWith(std::optional<bool> enabled = {},
                                     std::optional<std::chrono::milliseconds> interval = {}) const;
  bool operator==(const SyncAutomationPreferences&) const = default;
};

class SyncAutomationPreferencesRepository {
 public:
  virtual ~SyncAutomationPreferencesRepository() = default;
  virtual SyncAutomationPreferences load() = 0;
  virtual void save(const SyncAutomationPreferences& preferences) = 0;
};

// "korvale.sync.automation.enabled.v1", ".intervalMinutes.v1" and ".defaultsVersion.v1". Settings
// written under defaults older than version 2 are replaced by the defaults once.
class SharedPreferencesSyncAutomationPreferencesRepository final
    : public SyncAutomationPreferencesRepository {
 public:
  // Raises KeyValuePreferencesUnavailable without a preference service.
  explicit SharedPreferencesSyncAutomationPreferencesRepository(
      std::shared_ptr<KeyValuePreferences> store);
  SyncAutomationPreferences load() override;
  void save(const SyncAutomationPreferences& preferences) override;

 private:
  std::shared_ptr<KeyValuePreferences> _store;
};

class InMemorySyncAutomationPreferencesRepository final
    : public SyncAutomationPreferencesRepository {
 public:
  explicit InMemorySyncAutomationPreferencesRepository(
      SyncAutomationPreferences value = SyncAutomationPreferences::defaults())
      : _value(value) {}
  SyncAutomationPreferences load() override { return _value; }
  void save(const SyncAutomationPreferences& preferences) override { _value = preferences; }

 private:
  SyncAutomationPreferences _value;
};

}  // namespace korvale::app
