// How an import's entries reach their rows. The entry stream hands every entry to an EntryWriter,
// which collects them in waves of 1,024, compresses the bodies of a wave (split over the
// executor's threads when there is one, on the calling thread otherwise) while the previous wave is
// inserted on the calling thread, and writes them 128 to a statement through one statement
// prepared once; only the last remainder gets a second statement. Each body is compressed on its
// own, so the rows come out the same whichever threads did the work.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  // Prepares the 128-row statement on `db`, which must be inside the import's transaction.
  EntryWriter(db::Connection& db, std::string_view dictionary_id, parallel::Executor* executor);
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;
  ~EntryWriter();

  bool prepared() const;
  // Takes the entry (its buffers are swapped with spare ones the caller may reuse) and counts it.
  // A body over 8 MiB, an ordinal beyond the signed 64-bit range, a counter at its end, or a
  // failure of the writes behind it stops the import.
  Status add(DictionaryEntryRecord& entry);
  // Compresses and writes whatever is still waiting.
  Status finish();

  DictionaryRegistration& registration() { return registration_; }

 private:
  struct Wave {
    std::vector<PendingEntry> entries;
    size_t size = 0;
  };
  // Compresses the filling wave while the compressed one is inserted, then swaps them.
  Status advance();
  Status insert_wave(Wave& wave);

  db::Connection& db_;
  std::string dictionary_id_;
  parallel::Executor* executor_;
  std::optional<db::Statement> statement_;
  Wave filling_;
  Wave compressed_;
  std::vector<std::unique_ptr<ContentCompressor>> compressors_;  // one per compression task
  DictionaryRegistration registration_;
};

}  // namespace korvale::dictionary::repository
