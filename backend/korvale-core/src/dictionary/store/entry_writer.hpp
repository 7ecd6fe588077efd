// How an import's entries reach their rows. The importer's entry stream hands every entry to an
// EntryWriter, which collects them in waves of 1,024, has the bodies of each wave compressed (by
// the executor's threads, when there is one, while the stream goes on) and writes them 128 to a
// statement through one statement prepared once; only the last remainder gets a second statement.
//
// With an executor the stream itself runs on one of its threads, so that reading the file,
// compressing the bodies and inserting the rows all go on at once: the writer's own thread, the
// only one that touches the database connection, inserts the waves whose compression is done and
// helps compress while it waits. When no thread of the executor takes the stream at once (all of
// them busy elsewhere), the writer's thread reads it too, one wave ahead of its inserts. Without an
// executor it does everything in turn. Each body is compressed on its own, so the rows come out
// the same either way.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "database/connection.hpp"
#include "dictionary/records.hpp"
#include "dictionary/store/entry_content.hpp"
#include "dictionary/store/repository.hpp"
#include "error/core_error.hpp"
#include "parallel/executor.hpp"

namespace korvale::dictionary::repository {

inline constexpr size_t kEntryBatchSize = 128;

// "INSERT INTO dictionary_entries (...) VALUES " and `rows` groups (?1, ?n, ..., ?n+5) with
// n = 2 + 6k, joined by ",".
std::string entry_batch_insert_sql(size_t rows);

// An entry between the stream and its row: the record, and for a body entry its codec and, when
// compressed, the compressed bytes.
struct PendingEntry {
  DictionaryEntryRecord record;
  std::string compressed;
  std::string_view codec;  // kZlibCodec or kRawCodec; empty for a redirect

  // The body as it is stored: the compressed bytes, or the body itself.
  std::string_view stored_body() const;
};

// Writes `batch` with the prepared multi-row insert (?1 the dictionary id); the statement must have
// exactly one group per entry. The bound texts are not copied: they must live until it returns.
// Failures: "批量写入词典条目失败", "词典批量写入行数不完整".
Status insert_entry_batch(db::Statement& statement, std::string_view dictionary_id,
                          std::span<const PendingEntry> batch);

class EntryWriter {
 public:
  // Prepares the 128-row statement on `db`, which must be inside the import's transaction. The
  // constructing thread is the connection's.
  EntryWriter(db::Connection& db, std::string_view dictionary_id, parallel::Executor* executor);
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;
  ~EntryWriter();

  bool prepared() const;
  // Streams the importer's entries of `path` into rows and returns the stream's warnings, or the
  // first failure: of the stream, of an entry (a body over 8 MiB, an ordinal beyond the signed
  // 64-bit range, a counter at its end), of a compression or of a write. A failure stops the
  // stream; what was written stays for the caller's transaction to roll back.
  Result<std::vector<std::string>> write(DictionaryImporter& importer, std::string_view path,
                                         std::string_view expected_sha256);

  DictionaryRegistration& registration() { return registration_; }

 private:
  struct Wave {
    std::vector<PendingEntry> entries;
    size_t size = 0;
    parallel::TaskBatch compression;
    std::vector<std::optional<CoreError>> failures;  // the first of each compression task
  };

  // The stream's side, on whichever thread runs it.
  Result<std::vector<std::string>> produce(DictionaryImporter& importer, std::string_view path,
                                           std::string_view expected_sha256);
  Status add(DictionaryEntryRecord& entry);
  // Starts the compression of the filling wave and hands it on: to the writer's thread, or, on
  // that thread, into its own queue, which it then writes down to one wave (to none at the end);
  // `more` asks for an empty wave to fill next.
  Status deliver(bool more);
  void start_compression(Wave& wave);
  // The writer's side: writes the waves the stream hands over until the stream is done.
  void consume();
  // Waits for the wave's compression, then inserts it.
  Status write_wave(Wave& wave);
  Status insert_wave(Wave& wave);

  db::Connection& db_;
  std::string dictionary_id_;
  parallel::Executor* executor_;
  const std::thread::id owner_;
  std::optional<db::Statement> statement_;
  std::array<Wave, 6> waves_;
  Wave* filling_ = nullptr;
  DictionaryRegistration registration_;

  // Between the stream's thread and the writer's.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Wave*> compressed_;  // in stream order, waiting to be written
  std::vector<Wave*> spare_;      // written, to be filled again
  bool stream_done_ = false;
  bool stream_failed_ = false;
  std::optional<CoreError> write_failure_;  // set by the writer's thread; stops the stream
};

}  // namespace korvale::dictionary::repository
