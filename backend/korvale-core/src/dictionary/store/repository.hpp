// The dictionary store: the catalogue of imported dictionaries, their entries and headword
// suggestions, the groups, the full-text index with its build states, and the read-only built-in
// dictionary attached beside them. One repository owns one SQLite connection and is used by one
// thread; the workspace thread and each dictionary work queue hold their own.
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

class DictionaryRepository {
 public:
  // Sets the busy timeout (5 s), WAL, foreign keys on and trusted schema off on `connection`.
  static Result<DictionaryRepository> open(db::Connection connection);
  // A further read-write connection (no create) for the index work queue: 100 ms busy timeout,
  // the built-in dictionary attached.
  static Result<DictionaryRepository> open_index_connection(
      const std::string& database_path, const std::optional<std::string>& builtin_database_path);
  // The same, then query-only, for the resources and diagnostics work queues.
  static Result<DictionaryRepository> open_resource_connection(
      const std::string& database_path, const std::optional<std::string>& builtin_database_path);

  DictionaryRepository(DictionaryRepository&&) noexcept = default;
  DictionaryRepository& operator=(DictionaryRepository&&) noexcept = default;

  // Creates or upgrades the dictionary tables; idempotent, never touches user_version.
  Status migrate_schema();
  // Attaches the built-in dictionary database read-only (when a path is given), checks it, and
  // (re)creates the catalogue views.
  Status attach_builtin_database(const std::optional<std::string>& builtin_database_path);
  // The application's dictionary folder: sources outside it count as unbound.
  void set_app_dictionary_root(std::filesystem::path canonical_root);
  // Deletes, in one transaction, every dictionary whose source is not a usable file (under the
  // application root when one is set); returns how many went.
  Result<uint64_t> remove_unbound_dictionaries();
  // Disables every enabled dictionary whose source file is no longer usable.
  Status disable_missing_dictionaries();

  // --- catalogue ---
  Result<std::vector<DictionaryDescription>> list_dictionaries();
  Result<std::vector<DictionaryDescription>> reorder_dictionaries(
      const std::vector<std::string>& ordered_dictionary_ids);
  Result<DictionaryDescription> set_dictionary_enabled(std::string_view dictionary_id,
                                                       bool enabled);
  Result<DictionaryDescription> remove_dictionary(std::string_view dictionary_id);
  // "尚未导入词典" / "尚未启用词典" when the catalogue has no (enabled) dictionary.
  Status check_catalogue_not_empty();

  // --- groups ---
  Result<std::vector<DictionaryGroup>> list_dictionary_groups();
  Result<DictionaryGroup> upsert_dictionary_group(const DictionaryGroupUpsertRequest& request);
  Result<DictionaryGroup> remove_dictionary_group(std::string_view group_id);
  Result<std::optional<DictionaryGroup>> load_group(std::string_view group_id);
  Status check_group_lookup_scope(std::string_view group_id);

  // --- look-up, suggestions, resolution ---
  Result<DictionaryLookupResult> lookup_dictionary(const DictionaryLookupRequest& request);
  Result<DictionaryLookupResult> lookup_dictionary_group(
      const DictionaryGroupLookupRequest& request);
  Result<DictionaryHeadwordSuggestionPage> suggest_dictionary_headwords(
      const DictionaryHeadwordSuggestionRequest& request);
  Result<DictionaryHeadwordSuggestionPage> suggest_dictionary_group_headwords(
      const DictionaryGroupHeadwordSuggestionRequest& request);
  // One candidate per spelling that is a normalised headword of an enabled dictionary, in the
  // order of `spellings`, at most min(limit, 10).
  Result<std::vector<DictionaryQueryCandidate>> find_query_candidates(
      std::span<const std::pair<std::string, DictionaryQueryMatchKind>> spellings, size_t limit);

  // --- full text ---
  Result<DictionaryFullTextSearchPage> search_dictionary_full_text(
      const DictionaryFullTextSearchRequest& request);
  Result<DictionaryFullTextSearchPage> search_dictionary_group_full_text(
      const DictionaryGroupFullTextSearchRequest& request);
  Result<std::vector<DictionarySearchIndexState>> list_dictionary_search_index_states();
  Result<DictionarySearchIndexState> build_dictionary_search_index_chunk(
      std::string_view dictionary_id, uint32_t batch_size);
  Result<DictionarySearchIndexState> pause_dictionary_search_index(std::string_view dictionary_id);
  Result<DictionarySearchIndexState> reset_dictionary_search_index(std::string_view dictionary_id);

  // --- sources ---
  Result<std::optional<DictionarySource>> find_dictionary_source(std::string_view dictionary_id);
  Result<std::vector<DictionarySource>> list_resource_sources();
  Result<bool> is_source_path_registered(std::string_view path);
  const std::optional<DictionarySource>& builtin_source() const { return builtin_; }

  // --- import ---
  Result<std::optional<DictionaryImportReport>> find_unchanged_import(std::string_view path,
                                                                      std::string_view sha256);
  Result<std::optional<DictionaryImportReport>> reuse_imported_dictionary(
      const DictionaryInspection& inspection);
  // With an executor, the entry bodies are compressed on its threads while the calling thread
  // writes; the rows are the same either way.
  Result<DictionaryRegistration> register_dictionary(const DictionaryInspection& inspection,
                                                     DictionaryImporter& importer,
                                                     const DictionaryImportRequest& request,
                                                     parallel::Executor* executor = nullptr);
  // Waits for the checkpoint an import left running on an executor, if any.
  void wait_for_checkpoint() { checkpoint_.wait(); }

  // --- rebinding ---
  Result<SourceRebindCounts> rebind_sources(const std::string& canonical_root,
                                            std::span<const DictionarySourceCandidate> candidates);

  // "COMMIT"; rolls back (ignoring the outcome) when the connection is still in a transaction.
  db::Expected<void> commit_or_rollback();
  db::Connection& connection() { return connection_; }

 private:
  explicit DictionaryRepository(db::Connection connection) : connection_(std::move(connection)) {}
  // The checks every page over all dictionaries starts with: the query, the offset cursor and a
  // catalogue with an enabled dictionary.
  struct CataloguePage {
    std::string normalized_query;
    uint32_t page_size = 1;
    uint64_t offset = 0;
  };
  Result<CataloguePage> begin_catalogue_page(const DictionaryLookupRequest& request);
  static Result<DictionaryRepository> open_lane_connection(
      const std::string& database_path, const std::optional<std::string>& builtin_database_path,
      bool query_only);
  Status create_catalog_views();
  Result<std::optional<DictionaryDescription>> load_description(std::string_view dictionary_id);
  Status close_sort_order_gaps(const char* message);
  void rollback_if_open();
  // Rolls back an open transaction and hands `error` on: the failure path of every write.
  std::unexpected<CoreError> rollback_with(CoreError error) {
    rollback_if_open();
    return fail(std::move(error));
  }
  // Whether a stored source path still names a usable dictionary file.
  bool is_usable_source(const std::string& path) const;
  // Whether the main database is a file in WAL mode (not an in-memory database).
  bool in_wal_file();
  // Copies the WAL into the database file on a connection of its own, on the executor.
  void checkpoint_in_background(parallel::Executor* executor);

  db::Connection connection_;
  std::optional<DictionarySource> builtin_;  // the attached built-in dictionary's binding
  std::optional<std::filesystem::path> app_dictionary_root_;
  parallel::BackgroundJob checkpoint_;  // the last import's; waited for before the next one ends
};

}  // namespace korvale::dictionary
