// The pieces of an import's write transaction that tests and benchmarks reach directly: the
// multi-row insert and the batch writer behind the entry sink.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "dictionary/records.hpp"
#include "dictionary/store/entry_content.hpp"
#include "error/core_error.hpp"

namespace korvale::dictionary::repository {

inline constexpr size_t kEntryBatchSize = 128;

// "INSERT INTO dictionary_entries (...) VALUES " and `rows` groups (?1, ?n, ..., ?n+5) with
// n = 2 + 6k, joined by ",".
std::string entry_batch_insert_sql(size_t rows);

// Writes `batch` with the prepared multi-row insert (?1 the dictionary id) and empties it.
Status insert_entry_batch(db::Statement& statement, std::string_view dictionary_id,
                          std::vector<DictionaryEntryRecord>& batch,
                          ContentCompressor& compressor);

}  // namespace korvale::dictionary::repository
