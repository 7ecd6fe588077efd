#include "generated_reading/generated_readings.hpp"

#include <algorithm>
#include <limits>

#include "codec/json_reader.hpp"
#include "database/named_store.hpp"

namespace korvale::generated_reading {
namespace {

constexpr std::string_view kSchema = R"sql(
PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;
CREATE TABLE IF NOT EXISTS generated_readings(
  id TEXT PRIMARY KEY,
  wordbook_id TEXT NOT NULL,
  title TEXT NOT NULL,
  topic TEXT NOT NULL,
  summary TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  target_words_json TEXT NOT NULL,
  word_count INTEGER NOT NULL,
  progress INTEGER NOT NULL DEFAULT 0,
  archived INTEGER NOT NULL DEFAULT 0,
  content_json TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS generated_readings_page
  ON generated_readings(wordbook_id, archived, created_ms DESC, id DESC);
)sql";

constexpr std::string_view kSummaryColumns =
    "id,wordbook_id,title,topic,summary,created_ms,target_words_json,word_count,progress,archived";

std::unexpected<StorageError> storage_failure() {
  return std::unexpected(StorageError{});
}

StorageResult<db::Connection> open_generated_readings(const std::string& path) {
  auto db = db::open_named_store(path);
  if (!db || !db->exec(kSchema)) return storage_failure();
  return std::move(*db);
}

bool is_json_object(std::string_view text) {
  auto value = codec::parse_json(text);
  return value && value->is_object();
}

bool acceptable(const GeneratedReadingRecord& record) {
  const auto& s = record.summary;
  return !s.id.empty() && s.id.size() <= 80 && s.wordbookId.size() <= 80 && !s.title.empty() &&
         s.title.size() <= 800 && s.summary.size() <= 1'200 &&
         s.targetWordsJson.size() <= 12'000 && s.createdMs >= 0 && s.wordCount <= 2'000 &&
         record.contentJson.size() <= 200'000 && is_json_object(record.contentJson);
}

std::optional<uint32_t> as_u32(int64_t value) {
  if (value < 0 || value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The ten summary columns from column 0 of the current row.
std::optional<GeneratedReadingSummary> read_summary(const db::Statement& row) {
  GeneratedReadingSummary s;
  s.id = row.column_text(0);
  s.wordbookId = row.column_text(1);
  s.title = row.column_text(2);
  s.topic = row.column_text(3);
  s.summary = row.column_text(4);
  s.createdMs = row.column_int64(5);
  s.targetWordsJson = row.column_text(6);
  const auto word_count = as_u32(row.column_int64(7));
  const auto progress = as_u32(row.column_int64(8));
  if (!word_count || !progress) return std::nullopt;
  s.wordCount = *word_count;
  s.progress = *progress;
  s.archived = row.column_int64(9) != 0;
  return s;
}

StorageResult<void> update_one(const std::string& path, std::string_view sql, int64_t value,
                               const std::string& wordbook_id, const std::string& id) {
  auto db = open_generated_readings(path);
  if (!db) return storage_failure();
  auto update = db->prepared(sql);
  update.bind(1, value).bind(2, wordbook_id).bind(3, id);
  if (!update.execute()) return storage_failure();
  return {};
}

}  // namespace

StorageResult<void> save_generated_reading(const std::string& path,
                                           const GeneratedReadingRecord& record) {
  if (!acceptable(record)) return storage_failure();
  auto db = open_generated_readings(path);
  if (!db) return storage_failure();
  const auto& s = record.summary;
  auto insert = db->prepared(
      "INSERT INTO generated_readings(id,wordbook_id,title,topic,summary,created_ms,"
      "target_words_json,word_count,content_json) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9) "
      "ON CONFLICT(id) DO NOTHING");
  insert.bind(1, s.id)
      .bind(2, s.wordbookId)
      .bind(3, s.title)
      .bind(4, s.topic)
      .bind(5, s.summary)
      .bind(6, s.createdMs)
      .bind(7, s.targetWordsJson)
      .bind(8, s.wordCount)
      .bind(9, record.contentJson);
  if (!insert.execute()) return storage_failure();
  return {};
}

StorageResult<std::optional<GeneratedReadingRecord>> load_generated_reading(
    const std::string& path, const std::string& wordbook_id, const std::string& id) {
  auto db = open_generated_readings(path);
  if (!db) return storage_failure();
  auto select =
      db->prepared(std::string("SELECT ") + std::string(kSummaryColumns) +
                   ",content_json FROM generated_readings WHERE wordbook_id=?1 AND id=?2");
  select.bind(1, wordbook_id).bind(2, id);
  auto row = select.step();
  if (!row) return storage_failure();
  if (!*row) return std::nullopt;
  auto summary = read_summary(select);
  if (!summary) return storage_failure();
  return GeneratedReadingRecord{std::move(*summary), std::string(select.column_text(10))};
}

StorageResult<std::vector<GeneratedReadingSummary>> list_generated_readings(
    const std::string& path, const std::string& wordbook_id, bool archived,
    std::optional<int64_t> before_created_ms, const std::optional<std::string>& before_id) {
  auto db = open_generated_readings(path);
  if (!db) return storage_failure();
  if (before_created_ms && !before_id) return storage_failure();
  const std::string sql = std::string("SELECT ") + std::string(kSummaryColumns) +
                          " FROM generated_readings WHERE wordbook_id=?1 AND archived=?2" +
                          (before_created_ms ? " AND (created_ms,id)<(?3,?4)" : "") +
                          " ORDER BY created_ms DESC,id DESC LIMIT 30";
  auto select = db->prepared(sql);
  select.bind(1, wordbook_id).bind(2, archived);
  if (before_created_ms) select.bind(3, *before_created_ms).bind(4, *before_id);
  std::vector<GeneratedReadingSummary> page;
  for (;;) {
    auto row = select.step();
    if (!row) return storage_failure();
    if (!*row) break;
    auto summary = read_summary(select);
    if (!summary) return storage_failure();
    page.push_back(std::move(*summary));
  }
  return page;
}

StorageResult<void> archive_generated_reading(const std::string& path,
                                              const std::string& wordbook_id, const std::string& id,
                                              bool archived) {
  return update_one(path,
                    "UPDATE generated_readings SET archived=?1 WHERE wordbook_id=?2 AND id=?3",
                    archived ? 1 : 0, wordbook_id, id);
}

StorageResult<void> save_generated_reading_progress(const std::string& path,
                                                    const std::string& wordbook_id,
                                                    const std::string& id, uint32_t progress) {
  return update_one(path,
                    "UPDATE generated_readings SET progress=?1 WHERE wordbook_id=?2 AND id=?3",
                    std::min<uint32_t>(progress, 100), wordbook_id, id);
}

}  // namespace korvale::generated_reading
