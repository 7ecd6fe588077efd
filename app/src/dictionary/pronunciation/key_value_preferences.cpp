#include "key_value_preferences.hpp"

#include <QSettings>
#include <stdexcept>

#include "dictionary_futures.hpp"

namespace korvale::app {

namespace {

class SettingsPreferences final : public KeyValuePreferences {
 public:
  QFuture<std::optional<QString>> getString(const QString& key) override {
    const QVariant value = _settings.value(key);
    if (!value.isValid() || value.typeId() != QMetaType::QString) {
      return readyFuture<std::optional<QString>>(std::nullopt);
    }
    return readyFuture<std::optional<QString>>(value.toString());
  }

  QFuture<std::optional<int64_t>> getInt(const QString& key) override {
    const QVariant value = _settings.value(key);
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!value.isValid() || !ok) return readyFuture<std::optional<int64_t>>(std::nullopt);
    return readyFuture<std::optional<int64_t>>(number);
  }

  QFuture<void> setString(const QString& key, const QString& value) override {
    _settings.setValue(key, value);
    return synced();
  }

  QFuture<void> setInt(const QString& key, int64_t value) override {
    _settings.setValue(key, static_cast<qlonglong>(value));
    return synced();
  }

 private:
  QFuture<void> synced() {
    _settings.sync();
    if (_settings.status() != QSettings::NoError) {
      return failedFuture<void>(std::runtime_error("preferences could not be written"));
    }
    return readyFuture();
  }

  QSettings _settings;
};

std::shared_ptr<KeyValuePreferences>& installed() {
  static std::shared_ptr<KeyValuePreferences> preferences;
  return preferences;
}

}  // namespace

std::shared_ptr<KeyValuePreferences> dictionaryPreferences() {
  if (!installed()) installed() = createSettingsPreferences();
  return installed();
}

void setDictionaryPreferences(std::shared_ptr<KeyValuePreferences> preferences) {
  installed() = std::move(preferences);
}

std::shared_ptr<KeyValuePreferences> createSettingsPreferences() {
  return std::make_shared<SettingsPreferences>();
}

}  // namespace korvale::app
