// The full-text index and the headword candidate cache, built chunk by chunk in the background so
// that no chunk holds the write lock for long, with their per-dictionary build states.
#include "dictionary/content/plain_text.hpp"
#include "dictionary/store/entry_content.hpp"
#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary {

using repository::read_single_row;
using repository::store_error;

namespace {

constexpr uint32_t kMaximumBatch = 500;

constexpr const char* kStateColumns =
    "SELECT CASE WHEN length(CAST(s.dictionary_id AS BLOB)) <= ?2 THEN s.dictionary_id END, "
    "s.status, s.indexed_entry_count, s.total_entry_count, s.last_indexed_ordinal, "
    "CASE WHEN length(CAST(s.error_message AS BLOB)) <= ?3 THEN s.error_message END, "
    "s.error_message IS NOT NULL, s.updated_at_ms FROM dictionary_search_index_state s ";

Result<std::optional<DictionarySearchIndexState>> read_state(db::Connection& db,
                                                             std::string_view dictionary_id) {
  auto statement = db.prepared(std::string(kStateColumns) + "WHERE s.dictionary_id = ?1");
  auto row =
      read_single_row(statement, dictionary_id, repository::kIdCap, repository::kErrorMessageCap);
  if (!row) return fail(store_error("读取词典全文索引状态失败"));
  if (!*row) return std::optional<DictionarySearchIndexState>();
  auto state = repository::read_capped_index_state_row(statement);
  if (!state) return fail(store_error("读取词典全文索引状态失败"));
  return std::optional<DictionarySearchIndexState>(std::move(*state));
}

// Entries with a body in the dictionary: the total a fresh index has to cover.
Result<std::optional<int64_t>> count_bodies(db::Connection& db, std::string_view dictionary_id) {
  auto statement = db.prepared(
      "SELECT (SELECT COUNT(*) FROM dictionary_entries e WHERE e.dictionary_id = d.id AND "
      "e.content IS NOT NULL) FROM dictionaries d WHERE d.id = ?1");
  auto row = read_single_row(statement, dictionary_id);
  if (!row) return fail(store_error("读取词典全文索引总数失败"));
  if (!*row) return std::optional<int64_t>();
  return std::optional<int64_t>(statement.column_int64(0));
}

Status write_pending_state(db::Connection& db, std::string_view dictionary_id, int64_t total,
                           int64_t now_ms) {
  auto statement = db.prepared(
      "INSERT INTO dictionary_search_index_state (dictionary_id, status, indexed_entry_count, "
      "total_entry_count, last_indexed_ordinal, error_message, updated_at_ms) "
      "VALUES (?1, 'PENDING', 0, ?2, NULL, NULL, ?3) ON CONFLICT(dictionary_id) DO UPDATE SET "
      "status = 'PENDING', indexed_entry_count = 0, total_entry_count = "
      "excluded.total_entry_count, "
      "last_indexed_ordinal = NULL, error_message = NULL, updated_at_ms = excluded.updated_at_ms");
  statement.bind(1, dictionary_id).bind(2, total).bind(3, now_ms);
  if (!statement.execute()) return fail(store_error("重置词典全文索引状态失败"));
  return {};
}

CoreError reset_required(std::string_view dictionary_id) {
  return CoreError::make(ErrorKind::InvalidArgument, "词典全文索引已失败，请先重置索引")
      .with_details({{"dictionaryId", std::string(dictionary_id)},
                     {"reason", "DICTIONARY_SEARCH_INDEX_RESET_REQUIRED"}});
}

// A message short enough for the state row's cap, cut at a character boundary.
std::string capped_message(std::string message) {
  if (message.size() <= static_cast<size_t>(repository::kErrorMessageCap)) return message;
  size_t cut = repository::kErrorMessageCap;
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  message.resize(cut);
  return message;
}

// Indexes up to `batch` further bodies after the state's last ordinal and advances the state's
// counts; true when bodies remain after them.
Result<bool> index_bodies(db::Connection& db, DictionarySearchIndexState& state, uint32_t batch) {
  struct Body {
    int64_t ordinal = 0;
    std::string headword;
    std::string plain_text;
  };
  std::vector<Body> bodies;
  {
    auto statement = db.prepared(
        "SELECT ordinal, CASE WHEN length(CAST(headword AS BLOB)) <= ?4 THEN headword END, "
        "length(content), CASE WHEN length(content) <= ?5 THEN content END, "
        "CASE WHEN length(CAST(content_codec AS BLOB)) <= ?6 THEN content_codec END "
        "FROM dictionary_entries WHERE dictionary_id = ?1 AND content IS NOT NULL AND ordinal > ?2 "
        "ORDER BY ordinal LIMIT ?3");
    const int64_t last =
        state.last_indexed_ordinal ? static_cast<int64_t>(*state.last_indexed_ordinal) : -1;
    statement.bind(1, state.dictionary_id)
        .bind(2, last)
        .bind(3, static_cast<int64_t>(batch))
        .bind(4, repository::kHeadwordCap)
        .bind(5, repository::kContentCap)
        .bind(6, repository::kCodecCap);
    while (true) {
      auto row = statement.step();
      if (!row) return fail(store_error("迭代词典全文索引分块失败"));
      if (!*row) break;
      auto ordinal = repository::read_int64(statement, 0);
      if (!ordinal) return fail(store_error("读取词典全文索引序号失败"));
      auto headword = repository::read_optional_text(statement, 1);
      if (!headword) return fail(store_error("读取词典全文索引词头失败"));
      if (!*headword) return fail(store_error("词典全文索引词头超过安全上限"));
      auto length = repository::read_int64(statement, 2);
      if (!length) return fail(store_error("读取词典全文索引正文长度失败"));
      if (*length < 0) return fail(store_error("词典全文索引正文长度无效"));
      auto content = repository::read_optional_bytes(statement, 3);
      if (!content) return fail(store_error("读取词典全文索引正文失败"));
      if (!*content) return fail(store_error("词典全文索引正文读取不完整"));
      auto codec = repository::read_optional_text(statement, 4);
      if (!codec || !*codec) return fail(store_error("读取词典全文索引正文格式失败"));
      auto decoded = repository::decode_content(**content, **codec);
      if (!decoded) return fail(decoded.error());
      if (!korvale::text::is_valid_utf8(*decoded)) {
        return fail(store_error("词典全文索引正文不是有效 UTF-8"));
      }
      bodies.push_back({*ordinal, std::move(**headword), full_text::plain_text(*decoded)});
    }
  }
  for (const auto& body : bodies) {
    auto insert = db.prepared(
        "INSERT INTO dictionary_entries_fts (headword, plain_text, dictionary_id, ordinal) "
        "VALUES (?1, ?2, ?3, ?4)");
    if (!insert.prepared()) return fail(store_error("准备写入词典全文索引条目失败"));
    insert.bind(1, body.headword)
        .bind(2, body.plain_text)
        .bind(3, state.dictionary_id)
        .bind(4, body.ordinal);
    if (!insert.execute()) return fail(store_error("写入词典全文索引条目失败"));
  }
  if (state.indexed_entry_count > UINT64_MAX - bodies.size() ||
      state.indexed_entry_count + bodies.size() > static_cast<uint64_t>(INT64_MAX)) {
    return fail(store_error("词典全文索引计数溢出"));
  }
  state.indexed_entry_count += bodies.size();
  if (!bodies.empty()) state.last_indexed_ordinal = static_cast<uint64_t>(bodies.back().ordinal);

  auto statement = db.prepared(
      "SELECT EXISTS(SELECT 1 FROM dictionary_entries WHERE dictionary_id = ?1 AND content IS "
      "NOT NULL AND ordinal > ?2)");
  const int64_t last =
      state.last_indexed_ordinal ? static_cast<int64_t>(*state.last_indexed_ordinal) : -1;
  auto row = read_single_row(statement, state.dictionary_id, last);
  if (!row || !*row) return fail(store_error("检查词典全文索引剩余条目失败"));
  return statement.column_int64(0) != 0;
}

// The state after a chunk: READY once no body is left to index and the headword candidate cache
// is complete too, so that the application, which builds until READY, also finishes the cache.
Status write_progress(db::Connection& db, const DictionarySearchIndexState& state, bool ready,
                      int64_t now_ms) {
  auto update = db.prepared(
      "UPDATE dictionary_search_index_state SET status = ?2, indexed_entry_count = ?3, "
      "last_indexed_ordinal = ?4, error_message = NULL, updated_at_ms = ?5 WHERE dictionary_id = "
      "?1");
  update.bind(1, state.dictionary_id)
      .bind(2, ready ? "READY" : "INDEXING")
      .bind(3, state.indexed_entry_count)
      .bind(4, state.last_indexed_ordinal)
      .bind(5, now_ms);
  if (!update.execute()) return fail(store_error("更新词典全文索引进度失败"));
  return {};
}

// Caches the next `batch` normalised headwords of a dictionary whose candidate cache is not
// complete (a new import's, or one that predates the cache); true once the cache is complete.
Result<bool> cache_headword_chunk(db::Connection& db, std::string_view dictionary_id,
                                  uint32_t batch, int64_t now_ms) {
  std::optional<std::string> last;
  {
    auto progress = db.prepared(
        "SELECT last_normalized_headword, is_complete FROM dictionary_headword_suggestion_state "
        "WHERE dictionary_id = ?1");
    auto row = read_single_row(progress, dictionary_id);
    if (!row) return fail(store_error("校验词头候选缓存进度失败"));
    if (*row) {
      auto complete = repository::read_bool(progress, 1);
      auto cached = repository::read_optional_text(progress, 0);
      if (!complete || !cached) return fail(store_error("校验词头候选缓存进度失败"));
      if (*complete) return true;
      last = std::move(*cached);
    }
  }
  struct Row {
    std::string normalized;
    std::string headword;
    int64_t entries = 0;
    int64_t first_ordinal = 0;
  };
  std::vector<Row> rows;
  {
    auto chunk = db.prepared(
        "SELECT normalized_headword, MIN(headword), COUNT(*), MIN(ordinal) FROM dictionary_entries "
        "WHERE dictionary_id = ?1 AND (?2 IS NULL OR normalized_headword > ?2) "
        "GROUP BY normalized_headword ORDER BY normalized_headword LIMIT ?3");
    // One headword more than the chunk takes tells whether any is left after it.
    chunk.bind(1, dictionary_id).bind(2, last).bind(3, static_cast<int64_t>(batch) + 1);
    while (true) {
      auto row = chunk.step();
      if (!row) return fail(store_error("读取词头候选缓存分块失败"));
      if (!*row) break;
      auto normalized = repository::read_text(chunk, 0);
      auto headword = repository::read_text(chunk, 1);
      auto entries = repository::read_int64(chunk, 2);
      auto first = repository::read_int64(chunk, 3);
      if (!normalized || !headword || !entries || !first) {
        return fail(store_error("解析词头候选缓存分块失败"));
      }
      rows.push_back({std::move(*normalized), std::move(*headword), *entries, *first});
    }
  }
  const bool complete = rows.size() <= batch;
  if (!complete) rows.pop_back();
  for (const auto& row : rows) {
    auto insert = db.prepared(
        "INSERT OR REPLACE INTO dictionary_headword_suggestions (dictionary_id, "
        "normalized_headword, headword, entry_count, first_ordinal) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert.prepared()) return fail(store_error("准备写入词头候选缓存分块失败"));
    insert.bind(1, dictionary_id).bind(2, row.normalized).bind(3, row.headword);
    insert.bind(4, row.entries).bind(5, row.first_ordinal);
    if (!insert.execute()) return fail(store_error("写入词头候选缓存分块失败"));
  }
  auto progress = db.prepared(
      "INSERT INTO dictionary_headword_suggestion_state (dictionary_id, last_normalized_headword, "
      "is_complete, updated_at_ms) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(dictionary_id) DO UPDATE "
      "SET last_normalized_headword = excluded.last_normalized_headword, is_complete = "
      "excluded.is_complete, updated_at_ms = excluded.updated_at_ms");
  std::optional<std::string> new_last = rows.empty() ? last : std::optional(rows.back().normalized);
  progress.bind(1, dictionary_id)
      .bind(2, complete ? std::optional<std::string>() : new_last)
      .bind(3, complete)
      .bind(4, now_ms);
  if (!progress.execute()) {
    return fail(
        store_error(complete ? "标记词头候选缓存完成失败" : "更新词头候选缓存分块进度失败"));
  }
  return complete;
}

}  // namespace

Status repository::rebuild_headword_suggestions(db::Connection& connection,
                                                std::string_view dictionary_id, int64_t now_ms) {
  auto clear =
      connection.prepared("DELETE FROM dictionary_headword_suggestions WHERE dictionary_id = ?1");
  clear.bind(1, dictionary_id);
  if (!clear.execute()) return fail(store_error("清理旧词头候选缓存失败"));
  auto fill = connection.prepared(
      "INSERT INTO dictionary_headword_suggestions (dictionary_id, normalized_headword, headword, "
      "entry_count, first_ordinal) SELECT ?1, normalized_headword, MIN(headword), COUNT(*), "
      "MIN(ordinal) FROM dictionary_entries WHERE dictionary_id = ?1 GROUP BY normalized_headword");
  fill.bind(1, dictionary_id);
  if (!fill.execute()) return fail(store_error("重建词头候选缓存失败"));
  auto complete = connection.prepared(
      "INSERT INTO dictionary_headword_suggestion_state (dictionary_id, last_normalized_headword, "
      "is_complete, updated_at_ms) VALUES (?1, NULL, 1, ?2) ON CONFLICT(dictionary_id) DO UPDATE "
      "SET last_normalized_headword = NULL, is_complete = 1, updated_at_ms = "
      "excluded.updated_at_ms");
  complete.bind(1, dictionary_id).bind(2, now_ms);
  if (!complete.execute()) return fail(store_error("标记词头候选缓存完成失败"));
  return {};
}

Result<std::vector<DictionarySearchIndexState>> repository::list_dictionary_search_index_states(
    DictionaryDatabase& database) {
  auto statement =
      database.connection.prepared(std::string(kStateColumns) +
                                   "JOIN dictionaries d ON d.id = s.dictionary_id "
                                   "ORDER BY d.sort_order, d.imported_at_ms DESC, d.id");
  statement.bind(2, repository::kIdCap).bind(3, repository::kErrorMessageCap);
  std::vector<DictionarySearchIndexState> states;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(store_error("读取词典全文索引状态失败"));
    if (!*row) break;
    auto state = repository::read_capped_index_state_row(statement);
    if (!state) return fail(store_error("读取词典全文索引状态失败"));
    states.push_back(std::move(*state));
  }
  return states;
}

Result<DictionarySearchIndexState> repository::build_dictionary_search_index_chunk(
    DictionaryDatabase& database, std::string_view dictionary_id, uint32_t batch_size,
    int64_t now_ms) {
  if (auto valid = repository::validate_dictionary_id(dictionary_id); !valid) {
    return fail(valid.error());
  }
  const uint32_t batch = std::clamp<uint32_t>(batch_size, 1, kMaximumBatch);
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) {
    const int primary = transaction.error().code & 0xFF;
    auto error = store_error("无法开始词典全文索引分块事务");
    error.retryable = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    return fail(std::move(error));
  }
  auto total = count_bodies(database.connection, dictionary_id);
  if (!total) return fail(total.error());
  if (!*total) return fail(repository::dictionary_not_imported_error(dictionary_id));
  auto state = read_state(database.connection, dictionary_id);
  if (!state) return fail(state.error());
  if (!*state) {
    if (auto created = write_pending_state(database.connection, dictionary_id, **total, now_ms);
        !created) {
      return fail(created.error());
    }
    state = read_state(database.connection, dictionary_id);
    if (!state || !*state) return fail(store_error("词典全文索引状态在构建后丢失"));
  }
  if ((*state)->status == DictionarySearchIndexStatus::Failed) {
    return fail(reset_required(dictionary_id));
  }
  auto& progress = **state;
  Status built;
  if (auto remaining = index_bodies(database.connection, progress, batch); !remaining) {
    built = fail(remaining.error());
  } else if (auto cached = cache_headword_chunk(database.connection, dictionary_id, batch, now_ms);
             !cached) {
    built = fail(cached.error());
  } else {
    built = write_progress(database.connection, progress, !*remaining && *cached, now_ms);
  }
  if (!built) {
    // A chunk that fails leaves nothing of itself and marks the index failed with its reason.
    (void)transaction->rollback();
    auto mark = database.connection.prepared(
        "UPDATE dictionary_search_index_state SET status = 'FAILED', error_message = ?2, "
        "updated_at_ms = ?3 WHERE dictionary_id = ?1");
    mark.bind(1, dictionary_id).bind(2, capped_message(built.error().message)).bind(3, now_ms);
    (void)mark.execute();
    return fail(built.error());
  }
  auto after = read_state(database.connection, dictionary_id);
  if (!after) return fail(after.error());
  if (!*after) return fail(store_error("词典全文索引状态在构建后丢失"));
  if (!transaction->commit()) return fail(store_error("提交词典全文索引分块事务失败"));
  return std::move(**after);
}

Result<DictionarySearchIndexState> repository::pause_dictionary_search_index(
    DictionaryDatabase& database, std::string_view dictionary_id, int64_t now_ms) {
  if (auto valid = repository::validate_dictionary_id(dictionary_id); !valid) {
    return fail(valid.error());
  }
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始暂停词典全文索引事务"));
  auto pause = database.connection.prepared(
      "UPDATE dictionary_search_index_state SET status = 'PAUSED', updated_at_ms = ?2 "
      "WHERE dictionary_id = ?1 AND status IN ('PENDING', 'INDEXING')");
  pause.bind(1, dictionary_id).bind(2, now_ms);
  if (!pause.execute()) return fail(store_error("暂停词典全文索引失败"));
  auto state = read_state(database.connection, dictionary_id);
  if (!state) return fail(state.error());
  if (!*state) return fail(repository::dictionary_not_imported_error(dictionary_id));
  if (!transaction->commit()) return fail(store_error("提交暂停词典全文索引事务失败"));
  return std::move(**state);
}

Result<DictionarySearchIndexState> repository::reset_dictionary_search_index(
    DictionaryDatabase& database, std::string_view dictionary_id, int64_t now_ms) {
  if (auto valid = repository::validate_dictionary_id(dictionary_id); !valid) {
    return fail(valid.error());
  }
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始重置词典全文索引事务"));
  auto total = count_bodies(database.connection, dictionary_id);
  if (!total) return fail(total.error());
  if (!*total) return fail(repository::dictionary_not_imported_error(dictionary_id));
  auto clear =
      database.connection.prepared("DELETE FROM dictionary_entries_fts WHERE dictionary_id = ?1");
  clear.bind(1, dictionary_id);
  if (!clear.execute()) return fail(store_error("删除本地词典索引失败"));
  if (auto written = write_pending_state(database.connection, dictionary_id, **total, now_ms);
      !written) {
    return fail(written.error());
  }
  auto state = read_state(database.connection, dictionary_id);
  if (!state) return fail(state.error());
  if (!*state) return fail(store_error("重置词典全文索引状态失败"));
  if (!transaction->commit()) return fail(store_error("提交重置词典全文索引事务失败"));
  return std::move(**state);
}

}  // namespace korvale::dictionary
