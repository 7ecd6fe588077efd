// The dictionary service: how a backend thread reaches the dictionary store. The workspace thread
// holds one for every dictionary command; each dictionary work queue (index, resources,
// diagnostics) holds its own, with its own connection and its own reader caches. A service belongs
// to one thread and takes no locks.
//
// Most operations forward to the store's functions unchanged, with the time of the service's
// clock where they write one; import, source rebinding, query resolution, resources, diagnostics
// and dictionary removal do work of their own around them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dictionary/content/resource_cache.hpp"
#include "dictionary/records.hpp"
#include "dictionary/store/repository.hpp"

namespace korvale::dictionary {

// Wall-clock milliseconds since the Unix epoch, for the times the store writes.
using WallClock = std::function<int64_t()>;

class DictionaryService {
 public:
  // A service on `database` with empty reader caches and the MDX importer. With an executor,
  // imports spread their compression over its threads. Without a clock, the system's.
  explicit DictionaryService(DictionaryDatabase database, parallel::Executor* executor = nullptr,
                             WallClock clock = {});
  // The same with another importer.
  DictionaryService(DictionaryDatabase database, std::unique_ptr<DictionaryImporter> importer,
                    parallel::Executor* executor = nullptr, WallClock clock = {});

  DictionaryService(DictionaryService&&) noexcept = default;
  DictionaryService& operator=(DictionaryService&&) noexcept = default;

  Result<DictionaryInspection> inspect_dictionary(std::string_view path);
  Result<DictionaryImportReport> import_dictionary(const DictionaryImportRequest& request);
  Result<DictionarySourceRebindReport> rebind_dictionary_sources(
      const DictionarySourceManifest& manifest);

  Result<DictionaryLookupResult> lookup_dictionary(const DictionaryLookupRequest& request) {
    return repository::lookup_dictionary(database_, request);
  }
  Result<std::vector<DictionaryGroup>> list_dictionary_groups() {
    return repository::list_dictionary_groups(database_);
  }
  Result<DictionaryGroup> upsert_dictionary_group(const DictionaryGroupUpsertRequest& request) {
    return repository::upsert_dictionary_group(database_, request);
  }
  Result<DictionaryGroup> remove_dictionary_group(std::string_view group_id) {
    return repository::remove_dictionary_group(database_, group_id);
  }
  Result<DictionaryLookupResult> lookup_dictionary_group(
      const DictionaryGroupLookupRequest& request) {
    return repository::lookup_dictionary_group(database_, request);
  }
  Result<DictionaryHeadwordSuggestionPage> suggest_dictionary_group_headwords(
      const DictionaryGroupHeadwordSuggestionRequest& request) {
    return repository::suggest_dictionary_group_headwords(database_, request);
  }
  Result<DictionaryFullTextSearchPage> search_dictionary_group_full_text(
      const DictionaryGroupFullTextSearchRequest& request) {
    return repository::search_dictionary_group_full_text(database_, request);
  }
  // Candidates of one match kind: the query itself, else its base forms, else near spellings.
  Result<DictionaryQueryResolution> resolve_dictionary_query(std::string_view query);
  Result<std::vector<DictionarySearchIndexState>> list_dictionary_search_index_states() {
    return repository::list_dictionary_search_index_states(database_);
  }
  Result<DictionarySearchIndexState> build_dictionary_search_index_chunk(
      std::string_view dictionary_id, uint32_t batch_size) {
    return repository::build_dictionary_search_index_chunk(database_, dictionary_id, batch_size,
                                                           clock_());
  }
  Result<DictionarySearchIndexState> pause_dictionary_search_index(std::string_view dictionary_id) {
    return repository::pause_dictionary_search_index(database_, dictionary_id, clock_());
  }
  Result<DictionarySearchIndexState> reset_dictionary_search_index(std::string_view dictionary_id) {
    return repository::reset_dictionary_search_index(database_, dictionary_id, clock_());
  }
  Result<DictionaryFullTextSearchPage> search_dictionary_full_text(
      const DictionaryFullTextSearchRequest& request) {
    return repository::search_dictionary_full_text(database_, request);
  }
  Result<DictionaryHeadwordSuggestionPage> suggest_dictionary_headwords(
      const DictionaryHeadwordSuggestionRequest& request) {
    return repository::suggest_dictionary_headwords(database_, request);
  }
  // Nothing when the dictionary's files hold no resource under the key.
  Result<std::optional<DictionaryResource>> lookup_dictionary_resource(
      std::string_view dictionary_id, std::string_view resource_key);
  Result<std::vector<DictionaryResourceDiagnostic>> list_dictionary_resource_diagnostics();
  Result<std::vector<DictionaryDescription>> list_dictionaries() {
    return repository::list_dictionaries(database_);
  }
  Result<std::vector<DictionaryDescription>> reorder_dictionaries(
      const std::vector<std::string>& ordered_dictionary_ids) {
    return repository::reorder_dictionaries(database_, ordered_dictionary_ids);
  }
  Result<DictionaryDescription> set_dictionary_enabled(std::string_view dictionary_id,
                                                       bool enabled) {
    return repository::set_dictionary_enabled(database_, dictionary_id, enabled);
  }
  // Removes the dictionary; on success empties this service's reader caches.
  Result<DictionaryDescription> remove_dictionary(std::string_view dictionary_id);

  DictionaryDatabase& database() { return database_; }
  resource::ResourceCache& resource_cache() { return resources_; }

 private:
  DictionaryDatabase database_;
  resource::ResourceCache resources_;
  std::unique_ptr<DictionaryImporter> importer_;
  parallel::Executor* executor_ = nullptr;
  WallClock clock_;
};

}  // namespace korvale::dictionary
