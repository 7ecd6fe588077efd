// The dictionary store: the catalogue of imported dictionaries, their entries and headword
// suggestions, the groups, the full-text index with its build states, and the read-only built-in
// dictionary attached beside them.
//
// Every query runs over two temporary views that join the built-in dictionary (sort order -1,
// always enabled) with the user's dictionaries: `korvale_catalog_dictionaries` and
// `korvale_catalog_entries`.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/connection.hpp"
#include "dictionary/records.hpp"
#include "error/core_error.hpp"
#include "parallel/executor.hpp"

namespace korvale::dictionary {

// Reads a source file of one dictionary format for the service; holds no state.
class DictionaryImporter {
 public:
  using EntrySink = std::function<Status(DictionaryEntryRecord&&)>;
  virtual ~DictionaryImporter() = default;
  virtual Result<DictionaryInspection> inspect(std::string_view path) = 0;
  // The file's SHA-256 as 64 lower-case hex digits.
  virtual Result<std::string> fingerprint(std::string_view path) = 0;
  // Streams every entry in ordinal order into `sink`; a sink failure stops the stream and is
  // returned. Refuses a file whose SHA-256 is no longer `expected_sha256`. The sink may swap the
  // record it is given with another one whose buffers the importer then reuses.
  virtual Result<std::vector<std::string>> import_entries(std::string_view path,
                                                          std::string_view expected_sha256,
                                                          const EntrySink& sink) = 0;
  // The inspection of a file about to be imported. An importer may keep what it read of the file
  // (it has hashed and parsed it) for the next import_entries of the same path and digest, as long
  // as the file is provably unchanged, instead of reading it all again.
  virtual Result<DictionaryInspection> inspect_for_import(std::string_view path) {
    return inspect(path);
  }
  // Lets go of whatever inspect_for_import kept.
  virtual void discard_kept() {}
};

// What one registration wrote.
struct DictionaryRegistration {
  uint64_t entry_count = 0;
  uint64_t content_entry_count = 0;
  uint64_t redirect_entry_count = 0;
  std::vector<std::string> warnings;
};

struct SourceRebindCounts {
  uint64_t matched = 0;
  uint64_t rebound = 0;
  uint64_t unchanged = 0;
};

// One connection's share of the dictionary store: the connection, the built-in dictionary bound
// to it, the application's dictionary folder, and the checkpoint the last import left running. The
// workspace thread and each dictionary work queue hold their own; one thread uses it at a time.
struct DictionaryDatabase {
  db::Connection connection;
  std::optional<DictionarySource> builtin;  // the attached built-in dictionary's binding
  std::optional<std::filesystem::path> app_dictionary_root;  // sources outside it are unbound
  parallel::BackgroundJob checkpoint;  // the last import's; waited for before the next one ends
};

}  // namespace korvale::dictionary

// The store's operations: free functions over a `DictionaryDatabase`. Every write is one
// transaction (db::Transaction) that an early return rolls back; times come from the caller.
namespace korvale::dictionary::repository {

// One call's reads in one deferred transaction: they see one snapshot of the store, and SQLite
// takes the file's locks and reads its size once per call instead of once per statement. None
// when the connection is already in a transaction; when the begin fails, each statement runs on
// its own as it would without one. Ends when it goes out of scope (a read has nothing to keep).
class ReadSnapshot {
 public:
  explicit ReadSnapshot(db::Connection& connection) {
    if (connection.in_transaction()) return;
    auto begun = db::Transaction::begin(connection, db::Transaction::Mode::Deferred);
    if (begun) transaction_.emplace(std::move(*begun));
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  // COMMIT is a cached statement; a failed one leaves the rollback to the transaction.
  ~ReadSnapshot() {
    if (transaction_) (void)transaction_->commit();
  }

 private:
  std::optional<db::Transaction> transaction_;
};

// Sets the busy timeout (5 s), WAL, foreign keys on and trusted schema off on `connection`.
Result<DictionaryDatabase> open(db::Connection connection);
// A further read-write connection (no create) for the index work queue: 100 ms busy timeout,
// the built-in dictionary attached.
Result<DictionaryDatabase> open_index_connection(
    const std::string& database_path, const std::optional<std::string>& builtin_database_path);
// The same, then query-only, for the resources and diagnostics work queues.
Result<DictionaryDatabase> open_resource_connection(
    const std::string& database_path, const std::optional<std::string>& builtin_database_path);

// Creates or upgrades the dictionary tables; idempotent, never touches user_version.
Status migrate_schema(DictionaryDatabase& database, int64_t now_ms);
// Attaches the built-in dictionary database read-only (when a path is given), checks it, and
// (re)creates the catalogue views.
Status attach_builtin_database(DictionaryDatabase& database,
                               const std::optional<std::string>& builtin_database_path);
// Deletes, in one transaction, every dictionary whose source is not a usable file (under the
// application root when one is set); returns how many went.
Result<uint64_t> remove_unbound_dictionaries(DictionaryDatabase& database);
// Disables every enabled dictionary whose source file is no longer usable.
Status disable_missing_dictionaries(DictionaryDatabase& database);

// --- catalogue ---
Result<std::vector<DictionaryDescription>> list_dictionaries(DictionaryDatabase& database);
Result<std::vector<DictionaryDescription>> reorder_dictionaries(
    DictionaryDatabase& database, const std::vector<std::string>& ordered_dictionary_ids);
Result<DictionaryDescription> set_dictionary_enabled(DictionaryDatabase& database,
                                                     std::string_view dictionary_id, bool enabled);
Result<DictionaryDescription> remove_dictionary(DictionaryDatabase& database,
                                                std::string_view dictionary_id);
// "尚未导入词典" / "尚未启用词典" when the catalogue has no (enabled) dictionary.
Status check_catalogue_not_empty(DictionaryDatabase& database);

// --- groups ---
Result<std::vector<DictionaryGroup>> list_dictionary_groups(DictionaryDatabase& database);
Result<DictionaryGroup> upsert_dictionary_group(DictionaryDatabase& database,
                                                const DictionaryGroupUpsertRequest& request);
Result<DictionaryGroup> remove_dictionary_group(DictionaryDatabase& database,
                                                std::string_view group_id);
Result<std::optional<DictionaryGroup>> load_group(DictionaryDatabase& database,
                                                  std::string_view group_id);
Status check_group_lookup_scope(DictionaryDatabase& database, std::string_view group_id);

// --- look-up, suggestions, resolution ---
Result<DictionaryLookupResult> lookup_dictionary(DictionaryDatabase& database,
                                                 const DictionaryLookupRequest& request);
Result<DictionaryLookupResult> lookup_dictionary_group(DictionaryDatabase& database,
                                                       const DictionaryGroupLookupRequest& request);
Result<DictionaryHeadwordSuggestionPage> suggest_dictionary_headwords(
    DictionaryDatabase& database, const DictionaryHeadwordSuggestionRequest& request);
Result<DictionaryHeadwordSuggestionPage> suggest_dictionary_group_headwords(
    DictionaryDatabase& database, const DictionaryGroupHeadwordSuggestionRequest& request);
// One candidate per spelling that is a normalised headword of an enabled dictionary, in the
// order of `spellings`, at most min(limit, 10).
Result<std::vector<DictionaryQueryCandidate>> find_query_candidates(
    DictionaryDatabase& database,
    std::span<const std::pair<std::string, DictionaryQueryMatchKind>> spellings, size_t limit);

// --- full text ---
Result<DictionaryFullTextSearchPage> search_dictionary_full_text(
    DictionaryDatabase& database, const DictionaryFullTextSearchRequest& request);
Result<DictionaryFullTextSearchPage> search_dictionary_group_full_text(
    DictionaryDatabase& database, const DictionaryGroupFullTextSearchRequest& request);
Result<std::vector<DictionarySearchIndexState>> list_dictionary_search_index_states(
    DictionaryDatabase& database);
Result<DictionarySearchIndexState> build_dictionary_search_index_chunk(
    DictionaryDatabase& database, std::string_view dictionary_id, uint32_t batch_size,
    int64_t now_ms);
Result<DictionarySearchIndexState> pause_dictionary_search_index(DictionaryDatabase& database,
                                                                 std::string_view dictionary_id,
                                                                 int64_t now_ms);
Result<DictionarySearchIndexState> reset_dictionary_search_index(DictionaryDatabase& database,
                                                                 std::string_view dictionary_id,
                                                                 int64_t now_ms);

// --- sources ---
Result<std::optional<DictionarySource>> find_dictionary_source(DictionaryDatabase& database,
                                                               std::string_view dictionary_id);
Result<std::vector<DictionarySource>> list_resource_sources(DictionaryDatabase& database);
Result<bool> is_source_path_registered(DictionaryDatabase& database, std::string_view path);

// --- import ---
Result<std::optional<DictionaryImportReport>> find_unchanged_import(DictionaryDatabase& database,
                                                                    std::string_view path,
                                                                    std::string_view sha256);
Result<std::optional<DictionaryImportReport>> reuse_imported_dictionary(
    DictionaryDatabase& database, const DictionaryInspection& inspection);
// With an executor, the entry bodies are compressed on its threads while the calling thread
// writes; the rows are the same either way. `now_ms` stamps the catalogue row and the states.
Result<DictionaryRegistration> register_dictionary(DictionaryDatabase& database,
                                                   const DictionaryInspection& inspection,
                                                   DictionaryImporter& importer,
                                                   const DictionaryImportRequest& request,
                                                   int64_t now_ms,
                                                   parallel::Executor* executor = nullptr);
// Fills the headword suggestion cache of one dictionary from its entries, in the caller's
// transaction, and marks it complete.
Status rebuild_headword_suggestions(db::Connection& connection, std::string_view dictionary_id,
                                    int64_t now_ms);
// Waits for the checkpoint an import left running on an executor, if any.
inline void wait_for_checkpoint(DictionaryDatabase& database) {
  database.checkpoint.wait();
}

// --- rebinding ---
Result<SourceRebindCounts> rebind_sources(DictionaryDatabase& database,
                                          const std::string& canonical_root,
                                          std::span<const DictionarySourceCandidate> candidates);

}  // namespace korvale::dictionary::repository
