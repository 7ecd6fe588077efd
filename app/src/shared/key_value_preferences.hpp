// The application's key-value preferences: one JSON object in the file
// "shared_preferences.json" of the application-data folder, read once and rewritten whole on
// every change (temporary file, flushed, renamed over the old one), so a crash leaves either the
// old or the new file. Values are booleans, integers, reals and texts.
//
// A value read with the wrong type raises KeyValueTypeError; a failing file raises
// KeyValuePreferencesException, and a failed write leaves the preferences as they were.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace korvale::app {

class KeyValuePreferencesException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class KeyValueTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The preference service is missing (its folder cannot be made): the stores that need it refuse
// to be created.
class KeyValuePreferencesUnavailable : public std::logic_error {
 public:
  KeyValuePreferencesUnavailable()
      : std::logic_error("the key-value preference service is not available") {}
};

class KeyValuePreferences {
 public:
  explicit KeyValuePreferences(QString filePath);

  std::optional<bool> getBool(const QString& key);
  std::optional<int64_t> getInt(const QString& key);
  std::optional<double> getDouble(const QString& key);
  std::optional<QString> getString(const QString& key);
  bool contains(const QString& key);
  QStringList keys();

  void setBool(const QString& key, bool value);
  void setInt(const QString& key, int64_t value);
  void setDouble(const QString& key, double value);
  void setString(const QString& key, const QString& value);
  void remove(const QString& key);

  const QString& filePath() const { return _path; }

 private:
  const nlohmann::json* find(const QString& key);
  void store(const QString& key, std::optional<nlohmann::json> value);
  void load();

  QString _path;
  bool _loaded = false;
  nlohmann::json _values = nlohmann::json::object();
};

// The preferences of the application-data folder `folder` (created private to the user when
// missing); none when the folder cannot be made.
std::shared_ptr<KeyValuePreferences> openApplicationPreferences(const QString& folder);

// The application-data folder of this user (the platform's application support folder).
QString applicationSupportFolder();

}  // namespace korvale::app
