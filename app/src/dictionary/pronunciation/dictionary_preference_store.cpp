#include "dictionary_preference_store.hpp"

#include <QSettings>
#include <stdexcept>

#include "dictionary_futures.hpp"

namespace korvale::app {

namespace {

class SettingsPreferenceStore final : public DictionaryPreferenceStore {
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

std::shared_ptr<DictionaryPreferenceStore>& installed() {
  static std::shared_ptr<DictionaryPreferenceStore> preferences;
  return preferences;
}

}  // namespace

std::shared_ptr<DictionaryPreferenceStore> dictionaryPreferenceStore() {
  if (!installed()) installed() = createSettingsPreferenceStore();
  return installed();
}

void setDictionaryPreferenceStore(std::shared_ptr<DictionaryPreferenceStore> preferences) {
  installed() = std::move(preferences);
}

std::shared_ptr<DictionaryPreferenceStore> createSettingsPreferenceStore() {
  return std::make_shared<SettingsPreferenceStore>();
}

}  // namespace korvale::app
