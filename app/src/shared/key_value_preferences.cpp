#include "shared/key_value_preferences.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace korvale::app {
namespace {

std::string utf8(const QString& text) {
  return text.toStdString();
}

// Preference files are small; anything larger is not ours.
constexpr qint64 kMaximumFileBytes = 16 * 1024 * 1024;

}  // namespace

KeyValuePreferences::KeyValuePreferences(QString filePath) : _path(std::move(filePath)) {}

void KeyValuePreferences::load() {
  if (_loaded) return;
  QFile file(_path);
  if (!file.exists()) {
    _loaded = true;
    return;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    throw KeyValuePreferencesException("cannot read the preferences file " + utf8(_path));
  }
  if (file.size() > kMaximumFileBytes) {
    throw KeyValuePreferencesException("the preferences file is too large: " + utf8(_path));
  }
  const QByteArray bytes = file.readAll();
  nlohmann::json parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (parsed.is_object()) {
    _values = std::move(parsed);
  } else {
    // A damaged file is kept aside for inspection and the preferences start empty; it is
    // replaced only by the next write.
    QFile::remove(_path + QStringLiteral(".damaged"));
    QFile::copy(_path, _path + QStringLiteral(".damaged"));
  }
  _loaded = true;
}

const nlohmann::json* KeyValuePreferences::find(const QString& key) {
  load();
  const auto it = _values.find(utf8(key));
  return it == _values.end() ? nullptr : &*it;
}

std::optional<bool> KeyValuePreferences::getBool(const QString& key) {
  const nlohmann::json* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) throw KeyValueTypeError("not a boolean: " + utf8(key));
  return value->get<bool>();
}

std::optional<int64_t> KeyValuePreferences::getInt(const QString& key) {
  const nlohmann::json* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_number_integer()) throw KeyValueTypeError("not an integer: " + utf8(key));
  return value->get<int64_t>();
}

std::optional<double> KeyValuePreferences::getDouble(const QString& key) {
  const nlohmann::json* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_number()) throw KeyValueTypeError("not a number: " + utf8(key));
  return value->get<double>();
}

std::optional<QString> KeyValuePreferences::getString(const QString& key) {
  const nlohmann::json* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw KeyValueTypeError("not a text: " + utf8(key));
  return QString::fromStdString(value->get<std::string>());
}

bool KeyValuePreferences::contains(const QString& key) {
  return find(key) != nullptr;
}

QStringList KeyValuePreferences::keys() {
  load();
  QStringList keys;
  for (const auto& [key, value] : _values.items()) keys << QString::fromStdString(key);
  return keys;
}

void KeyValuePreferences::setBool(const QString& key, bool value) {
  store(key, value);
}
void KeyValuePreferences::setInt(const QString& key, int64_t value) {
  store(key, value);
}
void KeyValuePreferences::setDouble(const QString& key, double value) {
  store(key, value);
}
void KeyValuePreferences::setString(const QString& key, const QString& value) {
  store(key, utf8(value));
}
void KeyValuePreferences::remove(const QString& key) {
  store(key, std::nullopt);
}

void KeyValuePreferences::store(const QString& key, std::optional<nlohmann::json> value) {
  load();
  nlohmann::json next = _values;
  if (value) {
    next[utf8(key)] = std::move(*value);
  } else {
    if (!next.contains(utf8(key))) return;
    next.erase(utf8(key));
  }
  const std::string text = next.dump();
  QSaveFile file(_path);
  bool written = file.open(QIODevice::WriteOnly) &&
                 file.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
                 file.flush();
#ifndef _WIN32
  written = written && ::fsync(file.handle()) == 0;
#endif
  if (!written || !file.commit()) {
    file.cancelWriting();
    throw KeyValuePreferencesException("cannot write the preferences file " + utf8(_path));
  }
  _values = std::move(next);
}

std::shared_ptr<KeyValuePreferences> openApplicationPreferences(const QString& folder) {
  if (folder.isEmpty()) return nullptr;
  QDir dir(folder);
  if (!dir.exists()) {
    if (!QDir().mkpath(folder)) return nullptr;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  if (!QFileInfo(folder).isDir()) return nullptr;
  return std::make_shared<KeyValuePreferences>(
      dir.filePath(QStringLiteral("shared_preferences.json")));
}

QString applicationSupportFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

}  // namespace korvale::app
