#include "dictionary/store/entry_writer.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary::repository {

namespace {

constexpr size_t kWaveEntries = 8 * kEntryBatchSize;
// Entries one compression task takes: enough to outweigh handing the task to a thread.
constexpr size_t kTaskEntries = 64;
constexpr size_t kTasksPerWave = kWaveEntries / kTaskEntries;
constexpr uint64_t kLargestOrdinal = std::numeric_limits<int64_t>::max();

bool bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC,
                             SQLITE_UTF8) == SQLITE_OK;
}

bool bind_entry(sqlite3_stmt* statement, int n, const PendingEntry& entry) {
  const auto& record = entry.record;
  if (sqlite3_bind_int64(statement, n, static_cast<int64_t>(record.ordinal)) != SQLITE_OK ||
      !bind_text(statement, n + 1, record.headword) ||
      !bind_text(statement, n + 2, record.normalized_headword)) {
    return false;
  }
  if (record.redirect_target) {
    return sqlite3_bind_null(statement, n + 3) == SQLITE_OK &&
           sqlite3_bind_null(statement, n + 4) == SQLITE_OK &&
           bind_text(statement, n + 5, *record.redirect_target);
  }
  const auto body = entry.stored_body();
  return sqlite3_bind_blob64(statement, n + 3, body.data(), body.size(), SQLITE_STATIC) ==
             SQLITE_OK &&
         bind_text(statement, n + 4, entry.codec) &&
         sqlite3_bind_null(statement, n + 5) == SQLITE_OK;
}

Status count_entry(DictionaryRegistration& registration, bool redirect) {
  constexpr uint64_t kMaximum = std::numeric_limits<uint64_t>::max();
  if (registration.entry_count == kMaximum) return fail(store_error("词典条目计数超过支持范围"));
  ++registration.entry_count;
  auto& kind_count =
      redirect ? registration.redirect_entry_count : registration.content_entry_count;
  if (kind_count == kMaximum) {
    return fail(store_error(redirect ? "词典重定向计数超过支持范围" : "词典正文计数超过支持范围"));
  }
  ++kind_count;
  return {};
}

}  // namespace

std::string entry_batch_insert_sql(size_t rows) {
  std::string sql =
      "INSERT INTO dictionary_entries (dictionary_id, ordinal, headword, normalized_headword, "
      "content, content_codec, redirect_target) VALUES ";
  sql.reserve(sql.size() + rows * 48);
  for (size_t k = 0; k < rows; ++k) {
    const size_t n = 2 + 6 * k;
    if (k) sql += ",";
    sql += "(?1";
    for (size_t i = 0; i < 6; ++i) sql += ", ?" + std::to_string(n + i);
    sql += ")";
  }
  return sql;
}

std::string_view PendingEntry::stored_body() const {
  return codec == kZlibCodec ? std::string_view(compressed) : std::string_view(record.content);
}

Status insert_entry_batch(db::Statement& statement, std::string_view dictionary_id,
                          std::span<const PendingEntry> batch) {
  sqlite3_stmt* raw = statement.raw();
  if (raw == nullptr ||
      sqlite3_bind_parameter_count(raw) != static_cast<int>(1 + 6 * batch.size())) {
    return fail(store_error("批量写入词典条目失败"));
  }
  // The statement serves every batch of an import: bring it back from its last run first.
  sqlite3_reset(raw);
  bool bound = bind_text(raw, 1, dictionary_id);
  for (size_t k = 0; bound && k < batch.size(); ++k) {
    bound = bind_entry(raw, static_cast<int>(2 + 6 * k), batch[k]);
  }
  if (!bound || sqlite3_step(raw) != SQLITE_DONE) {
    sqlite3_reset(raw);
    return fail(store_error("批量写入词典条目失败"));
  }
  const auto inserted = sqlite3_changes64(sqlite3_db_handle(raw));
  sqlite3_reset(raw);
  if (inserted != static_cast<int64_t>(batch.size())) {
    return fail(store_error("词典批量写入行数不完整"));
  }
  return {};
}

EntryWriter::EntryWriter(db::Connection& db, std::string_view dictionary_id,
                         parallel::Executor* executor)
    : db_(db),
      dictionary_id_(dictionary_id),
      executor_(executor),
      statement_(db.prepared(entry_batch_insert_sql(kEntryBatchSize))),
      compressors_(executor ? kTasksPerWave : 1) {
  filling_.entries.resize(kWaveEntries);
  compressed_.entries.resize(kWaveEntries);
}

EntryWriter::~EntryWriter() = default;

bool EntryWriter::prepared() const {
  return statement_ && statement_->prepared();
}

Status EntryWriter::add(DictionaryEntryRecord& entry) {
  const bool redirect = entry.redirect_target.has_value();
  if (entry.ordinal > kLargestOrdinal) {
    return fail(store_error("词典条目序号超过本地数据库支持范围"));
  }
  if (!redirect && entry.content.size() > kMaximumEntryBytes) {
    return fail(store_error("单条词典正文超过安全导入上限"));
  }
  if (auto counted = count_entry(registration_, redirect); !counted) return counted;
  std::swap(filling_.entries[filling_.size++].record, entry);
  if (filling_.size == kWaveEntries) return advance();
  return {};
}

Status EntryWriter::finish() {
  if (auto advanced = advance(); !advanced) return advanced;
  auto inserted = insert_wave(compressed_);
  statement_.reset();  // ends the lease of the 128-row statement
  return inserted;
}

Status EntryWriter::advance() {
  auto& wave = filling_;
  const size_t tasks = std::min(compressors_.size(), (wave.size + kTaskEntries - 1) / kTaskEntries);
  const size_t per_task = (wave.size + tasks - 1) / std::max<size_t>(tasks, 1);
  // The first failure of each task; tasks take the entries in order, so the first one found
  // belongs to the earliest entry.
  std::vector<std::optional<CoreError>> failures(tasks);
  const auto compress = [&](size_t task) {
    auto& compressor = compressors_[task];
    if (!compressor) compressor = std::make_unique<ContentCompressor>();
    const size_t end = std::min(wave.size, (task + 1) * per_task);
    for (size_t i = task * per_task; i < end; ++i) {
      auto& entry = wave.entries[i];
      if (entry.record.redirect_target) {
        entry.codec = {};
        continue;
      }
      auto codec = compressor->encode(entry.record.content, entry.compressed);
      if (!codec) {
        failures[task] = std::move(codec.error());
        return;
      }
      entry.codec = *codec;
    }
  };
  Status inserted;
  parallel::run_and_wait(executor_, tasks, compress, [&] { inserted = insert_wave(compressed_); });
  if (!inserted) return inserted;
  for (auto& failure : failures) {
    if (failure) return fail(std::move(*failure));
  }
  std::swap(filling_, compressed_);
  filling_.size = 0;
  return {};
}

Status EntryWriter::insert_wave(Wave& wave) {
  const std::span<const PendingEntry> entries(wave.entries.data(), wave.size);
  wave.size = 0;
  size_t written = 0;
  for (; entries.size() - written >= kEntryBatchSize; written += kEntryBatchSize) {
    auto batch = entries.subspan(written, kEntryBatchSize);
    if (auto ok = insert_entry_batch(*statement_, dictionary_id_, batch); !ok) return ok;
  }
  if (written == entries.size()) return {};
  // Only the import's last entries can be fewer than a batch.
  auto tail = db_.prepare_uncached(entry_batch_insert_sql(entries.size() - written));
  if (!tail.prepared()) return fail(store_error("准备词典尾批次写入失败"));
  return insert_entry_batch(tail, dictionary_id_, entries.subspan(written));
}

}  // namespace korvale::dictionary::repository
