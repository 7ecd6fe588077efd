// The short local log of finished sync runs ("korvale.sync.history.entries.v1"): newest first,
// entries of the last 7 days only, at most 80. Not synchronised between devices.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace korvale::app {

class AppClock;
class KeyValuePreferences;

enum class SyncHistoryTrigger { manual, automatic };
enum class SyncHistoryOutcome { success, failure };

struct SyncHistoryEntry {
  QString id;
  SyncHistoryTrigger trigger = SyncHistoryTrigger::automatic;
  SyncHistoryOutcome outcome = SyncHistoryOutcome::success;
  QDateTime startedAt;
  QDateTime finishedAt;
  std::optional<QString> message;

  QString toJson() const;
  // None unless the object has a non-empty id, known trigger and outcome and two date-times.
  static std::optional<SyncHistoryEntry> fromJson(const QString& objectJson);
  bool operator==(const SyncHistoryEntry&) const = default;
};

class SyncHistoryRepository {
 public:
  virtual ~SyncHistoryRepository() = default;
  // The entries that finished within `window` before now, newest first.
  virtual QList<SyncHistoryEntry> loadRecent(
      std::chrono::milliseconds window = std::chrono::hours(24)) = 0;
  virtual void append(const SyncHistoryEntry& entry) = 0;
};

class SharedPreferencesSyncHistoryRepository final : public SyncHistoryRepository {
 public:
  SharedPreferencesSyncHistoryRepository(std::shared_ptr<KeyValuePreferences> store,
                                         AppClock& clock);
  QList<SyncHistoryEntry> loadRecent(std::chrono::milliseconds window) override;
  // Store failures pass on to the writer.
  void append(const SyncHistoryEntry& entry) override;

 private:
  QList<SyncHistoryEntry> loadAll();
  QList<SyncHistoryEntry> recent(QList<SyncHistoryEntry> entries, std::chrono::milliseconds window);

  std::shared_ptr<KeyValuePreferences> _store;
  AppClock& _clock;
};

// The id of an entry: the finish time in microseconds since the epoch, "-", the trigger's name.
QString syncHistoryEntryId(const QDateTime& finishedAt, SyncHistoryTrigger trigger);

}  // namespace korvale::app
