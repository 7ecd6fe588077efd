#include "dictionary/store/entry_writer.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary::repository {

namespace {

constexpr size_t kWaveEntries = 8 * kEntryBatchSize;
// Entries one compression task takes: enough to outweigh handing the task to a thread.
constexpr size_t kTaskEntries = 64;
constexpr uint64_t kLargestOrdinal = std::numeric_limits<int64_t>::max();
// How long the writer waits for a thread of the executor to take the stream before it reads the
// stream itself.
constexpr std::chrono::milliseconds kStreamPickUp{20};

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
      owner_(std::this_thread::get_id()),
      statement_(db.prepared(entry_batch_insert_sql(kEntryBatchSize))) {
  for (auto& wave : waves_) wave.entries.resize(kWaveEntries);
  filling_ = &waves_[0];
  for (size_t i = waves_.size() - 1; i > 0; --i) spare_.push_back(&waves_[i]);
}

EntryWriter::~EntryWriter() = default;

bool EntryWriter::prepared() const {
  return statement_ && statement_->prepared();
}

Result<std::vector<std::string>> EntryWriter::write(DictionaryImporter& importer,
                                                    std::string_view path,
                                                    std::string_view expected_sha256) {
  if (executor_ == nullptr) return produce(importer, path, expected_sha256);
  std::optional<Result<std::vector<std::string>>> produced;
  auto stream = parallel::BackgroundJob::start(executor_, [&] {
    produced = produce(importer, path, expected_sha256);
    std::lock_guard lock(mutex_);
    stream_done_ = true;
    stream_failed_ = !produced->has_value();
    changed_.notify_all();
  });
  // A free thread of the executor takes the stream at once; when none does, this thread reads it
  // itself rather than wait for one.
  if (!stream.wait_until_started(kStreamPickUp) && stream.run_here_if_unstarted()) {
    return std::move(*produced);
  }
  consume();
  stream.wait();
  if (write_failure_) return fail(std::move(*write_failure_));
  return std::move(*produced);
}

Result<std::vector<std::string>> EntryWriter::produce(DictionaryImporter& importer,
                                                      std::string_view path,
                                                      std::string_view expected_sha256) {
  auto warnings = importer.import_entries(
      path, expected_sha256, [this](DictionaryEntryRecord&& entry) { return add(entry); });
  if (!warnings) return warnings;
  if (auto delivered = deliver(false); !delivered) return fail(delivered.error());
  return warnings;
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
  std::swap(filling_->entries[filling_->size++].record, entry);
  if (filling_->size < kWaveEntries) return {};
  return deliver(true);
}

void EntryWriter::start_compression(Wave& wave) {
  const size_t tasks = (wave.size + kTaskEntries - 1) / kTaskEntries;
  wave.failures.assign(tasks, std::nullopt);
  wave.compression = parallel::TaskBatch::start(executor_, tasks, [&wave](size_t task) {
    // Each thread keeps one compressor for every body it is given.
    thread_local ContentCompressor compressor;
    const size_t end = std::min(wave.size, (task + 1) * kTaskEntries);
    for (size_t i = task * kTaskEntries; i < end; ++i) {
      auto& entry = wave.entries[i];
      if (entry.record.redirect_target) {
        entry.codec = {};
        continue;
      }
      auto codec = compressor.encode(entry.record.content, entry.compressed);
      if (!codec) {
        wave.failures[task] = std::move(codec.error());
        return;
      }
      entry.codec = *codec;
    }
  });
}

Status EntryWriter::deliver(bool more) {
  if (filling_->size > 0) start_compression(*filling_);
  const bool writer_thread = std::this_thread::get_id() == owner_;
  std::unique_lock lock(mutex_);
  // The writer's thread failed: the stream stops; the caller reports the write's failure.
  if (write_failure_) return fail(store_error("词典导入已因写入失败而停止"));
  if (filling_->size > 0) compressed_.push_back(filling_);
  filling_ = nullptr;
  if (writer_thread) {
    // The stream runs on the writer's thread: it writes its own waves, one behind the stream.
    while (compressed_.size() > (more ? 1u : 0u)) {
      Wave* wave = compressed_.front();
      compressed_.pop_front();
      if (auto written = write_wave(*wave); !written) return written;
      spare_.push_back(wave);
    }
  } else {
    changed_.notify_all();
    if (more) changed_.wait(lock, [&] { return write_failure_ || !spare_.empty(); });
    if (write_failure_) return fail(store_error("词典导入已因写入失败而停止"));
  }
  if (more) {
    filling_ = spare_.back();
    spare_.pop_back();
  }
  return {};
}

void EntryWriter::consume() {
  for (;;) {
    Wave* wave = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !compressed_.empty() || stream_done_; });
      // A failed stream ends the import: what it handed over need not be written.
      if (stream_failed_ || compressed_.empty()) return;
      wave = compressed_.front();
      compressed_.pop_front();
    }
    auto written = write_wave(*wave);
    std::lock_guard lock(mutex_);
    if (!written) {
      write_failure_ = std::move(written.error());
      changed_.notify_all();
      return;
    }
    spare_.push_back(wave);
    changed_.notify_all();
  }
}

Status EntryWriter::write_wave(Wave& wave) {
  wave.compression.wait();
  for (auto& failure : wave.failures) {
    if (failure) return fail(std::move(*failure));
  }
  return insert_wave(wave);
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
