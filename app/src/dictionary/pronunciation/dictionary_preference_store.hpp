// The asynchronous key-value preference store the pronunciation settings are kept in. The
// application installs its store at start; without one, a QSettings file of the application is
// used.
#pragma once

#include <QFuture>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace korvale::app {

class DictionaryPreferenceStore {
 public:
  virtual ~DictionaryPreferenceStore() = default;
  virtual QFuture<std::optional<QString>> getString(const QString& key) = 0;
  virtual QFuture<std::optional<int64_t>> getInt(const QString& key) = 0;
  virtual QFuture<void> setString(const QString& key, const QString& value) = 0;
  virtual QFuture<void> setInt(const QString& key, int64_t value) = 0;
};

std::shared_ptr<DictionaryPreferenceStore> dictionaryPreferenceStore();
void setDictionaryPreferenceStore(std::shared_ptr<DictionaryPreferenceStore> preferences);

// Preferences in a QSettings file.
std::shared_ptr<DictionaryPreferenceStore> createSettingsPreferenceStore();

}  // namespace korvale::app
