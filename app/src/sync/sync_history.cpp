#include "sync/sync_history.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shared/app_clock.hpp"
#include "shared/key_value_preferences.hpp"

namespace korvale::app {
namespace {

using Json = nlohmann::ordered_json;
const QString kHistoryKey = QStringLiteral("korvale.sync.history.entries.v1");

const char* triggerName(SyncHistoryTrigger t) {
  return t == SyncHistoryTrigger::manual ? "manual" : "automatic";
}
const char* outcomeName(SyncHistoryOutcome o) {
  return o == SyncHistoryOutcome::success ? "success" : "failure";
}

// UTC, ISO-8601 with milliseconds and a trailing Z.
std::string isoUtc(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
}

std::optional<QDateTime> parseDateTime(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  QDateTime time =
      QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  return time.toLocalTime();
}

Json toObject(const SyncHistoryEntry& entry) {
  Json object = Json::object();
  object["version"] = 1;
  object["id"] = entry.id.toStdString();
  object["trigger"] = triggerName(entry.trigger);
  object["outcome"] = outcomeName(entry.outcome);
  object["startedAt"] = isoUtc(entry.startedAt);
  object["finishedAt"] = isoUtc(entry.finishedAt);
  if (entry.message && !entry.message->isEmpty()) object["message"] = entry.message->toStdString();
  return object;
}

std::optional<SyncHistoryEntry> fromObject(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  SyncHistoryEntry entry;
  const auto id = text("id");
  if (!id || id->empty()) return std::nullopt;
  entry.id = QString::fromStdString(*id);
  const auto trigger = text("trigger");
  if (trigger == std::string("manual")) {
    entry.trigger = SyncHistoryTrigger::manual;
  } else if (trigger == std::string("automatic")) {
    entry.trigger = SyncHistoryTrigger::automatic;
  } else {
    return std::nullopt;
  }
  const auto outcome = text("outcome");
  if (outcome == std::string("success")) {
    entry.outcome = SyncHistoryOutcome::success;
  } else if (outcome == std::string("failure")) {
    entry.outcome = SyncHistoryOutcome::failure;
  } else {
    return std::nullopt;
  }
  const auto started = object.find("startedAt");
  const auto finished = object.find("finishedAt");
  if (started == object.end() || finished == object.end()) return std::nullopt;
  const auto startedAt = parseDateTime(*started);
  const auto finishedAt = parseDateTime(*finished);
  if (!startedAt || !finishedAt) return std::nullopt;
  entry.startedAt = *startedAt;
  entry.finishedAt = *finishedAt;
  if (const auto message = text("message"); message && !message->empty()) {
    entry.message = QString::fromStdString(*message);
  }
  return entry;
}

}  // namespace

QString SyncHistoryEntry::toJson() const {
  return QString::fromStdString(toObject(*this).dump());
}

std::optional<SyncHistoryEntry> SyncHistoryEntry::fromJson(const QString& objectJson) {
  const Json object = Json::parse(objectJson.toStdString(), nullptr, false);
  if (object.is_discarded()) return std::nullopt;
  return fromObject(object);
}

QString syncHistoryEntryId(const QDateTime& finishedAt, SyncHistoryTrigger trigger) {
  return QString::number(finishedAt.toMSecsSinceEpoch() * 1000) + u'-' +
         QString::fromLatin1(triggerName(trigger));
}

SharedPreferencesSyncHistoryRepository::SharedPreferencesSyncHistoryRepository(
    std::shared_ptr<KeyValuePreferences> store, AppClock& clock)
    : _store(std::move(store)), _clock(clock) {}

QList<SyncHistoryEntry> SharedPreferencesSyncHistoryRepository::loadAll() {
  try {
    const auto text = _store ? _store->getString(kHistoryKey) : std::nullopt;
    if (!text || text->isEmpty()) return {};
    const Json list = Json::parse(text->toStdString(), nullptr, false);
    if (!list.is_array()) return {};
    QList<SyncHistoryEntry> entries;
    for (const auto& element : list) {
      if (auto entry = fromObject(element)) entries.append(*entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.finishedAt > b.finishedAt; });
    return entries;
  } catch (...) {
    return {};  // reading never fails: an unreadable history is an empty one
  }
}

QList<SyncHistoryEntry> SharedPreferencesSyncHistoryRepository::recent(
    QList<SyncHistoryEntry> entries, std::chrono::milliseconds window) {
  const int64_t threshold = _clock.utcNowMs() - window.count();
  entries.removeIf([threshold](const SyncHistoryEntry& e) {
    return e.finishedAt.toMSecsSinceEpoch() <= threshold;
  });
  return entries;
}

QList<SyncHistoryEntry> SharedPreferencesSyncHistoryRepository::loadRecent(
    std::chrono::milliseconds window) {
  return recent(loadAll(), window);
}

void SharedPreferencesSyncHistoryRepository::append(const SyncHistoryEntry& entry) {
  if (!_store) throw KeyValuePreferencesUnavailable();
  QList<SyncHistoryEntry> entries = loadAll();
  entries.prepend(entry);
  entries = recent(std::move(entries), std::chrono::hours(24 * 7));
  if (entries.size() > 80) entries.resize(80);
  Json list = Json::array();
  for (const auto& e : entries) list.push_back(toObject(e));
  _store->setString(kHistoryKey, QString::fromStdString(list.dump()));
}

}  // namespace korvale::app
