// The dictionary service: how a backend thread reaches the dictionary store. The workspace thread
// holds one for every dictionary command; each dictionary work queue (index, resources,
// diagnostics) holds its own, with its own connection and its own reader caches. A service belongs
// to one thread and takes no locks.
//
// Most operations forward to the repository unchanged; import, source rebinding, query
// resolution, resources, diagnostics and dictionary removal do work of their own around it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dictionary/content/resource_cache.hpp"
#include "dictionary/records.hpp"
#include "dictionary/store/repository.hpp"

namespace korvale::dictionary {

class DictionaryService {
 public:
  // A service on `repository` with empty reader caches and the MDX importer. With an executor,
  // imports spread their compression over its threads.
  explicit DictionaryService(DictionaryRepository repository,
                             parallel::Executor* executor = nullptr);
  // The same with another importer.
  DictionaryService(DictionaryRepository repository, std::unique_ptr<DictionaryImporter> importer,
                    parallel::Executor* executor = nullptr);

  DictionaryService(DictionaryService&&) noexcept = default;
  DictionaryService& operator=(DictionaryService&&) noexcept = default;

  Result<DictionaryInspection> inspect_dictionary(std::string_view path);
  Result<DictionaryImportReport> import_dictionary(const DictionaryImportRequest& request);
  Result<DictionarySourceRebindReport> rebind_dictionary_sources(
      const DictionarySourceManifest& manifest);

  Result<DictionaryLookupResult> lookup_dictionary(const DictionaryLookupRequest& request) {
    return repository_.lookup_dictionary(request);
  }
  Result<std::vector<DictionaryGroup>> list_dictionary_groups() {
    return repository_.list_dictionary_groups();
  }
  Result<DictionaryGroup> upsert_dictionary_group(const DictionaryGroupUpsertRequest& request) {
    return repository_.upsert_dictionary_group(request);
  }
  Result<DictionaryGroup> remove_dictionary_group(std::string_view group_id) {
    return repository_.remove_dictionary_group(group_id);
  }
  Result<DictionaryLookupResult> lookup_dictionary_group(
      const DictionaryGroupLookupRequest& request) {
    return repository_.lookup_dictionary_group(request);
  }
  Result<DictionaryHeadwordSuggestionPage> suggest_dictionary_group_headwords(
      const DictionaryGroupHeadwordSuggestionRequest& request) {
    return repository_.suggest_dictionary_group_headwords(request);
  }
  Result<DictionaryFullTextSearchPage> search_dictionary_group_full_text(
      const DictionaryGroupFullTextSearchRequest& request) {
    return repository_.search_dictionary_group_full_text(request);
  }
  // Candidates of one match kind: the query itself, else its base forms, else near spellings.
  Result<DictionaryQueryResolution> resolve_dictionary_query(std::string_view query);
  Result<std::vector<DictionarySearchIndexState>> list_dictionary_search_index_states() {
    return repository_.list_dictionary_search_index_states();
  }
  Result<DictionarySearchIndexState> build_dictionary_search_index_chunk(
      std::string_view dictionary_id, uint32_t batch_size) {
    return repository_.build_dictionary_search_index_chunk(dictionary_id, batch_size);
  }
  Result<DictionarySearchIndexState> pause_dictionary_search_index(std::string_view dictionary_id) {
    return repository_.pause_dictionary_search_index(dictionary_id);
  }
  Result<DictionarySearchIndexState> reset_dictionary_search_index(std::string_view dictionary_id) {
    return repository_.reset_dictionary_search_index(dictionary_id);
  }
  Result<DictionaryFullTextSearchPage> search_dictionary_full_text(
      const DictionaryFullTextSearchRequest& request) {
    return repository_.search_dictionary_full_text(request);
  }
  Result<DictionaryHeadwordSuggestionPage> suggest_dictionary_headwords(
      const DictionaryHeadwordSuggestionRequest& request) {
    return repository_.suggest_dictionary_headwords(request);
  }
  // Nothing when the dictionary's files hold no resource under the key.
  Result<std::optional<DictionaryResource>> lookup_dictionary_resource(
      std::string_view dictionary_id, std::string_view resource_key);
  Result<std::vector<DictionaryResourceDiagnostic>> list_dictionary_resource_diagnostics();
  Result<std::vector<DictionaryDescription>> list_dictionaries() {
    return repository_.list_dictionaries();
  }
  Result<std::vector<DictionaryDescription>> reorder_dictionaries(
      const std::vector<std::string>& ordered_dictionary_ids) {
    return repository_.reorder_dictionaries(ordered_dictionary_ids);
  }
  Result<DictionaryDescription> set_dictionary_enabled(std::string_view dictionary_id,
                                                       bool enabled) {
    return repository_.set_dictionary_enabled(dictionary_id, enabled);
  }
  // Removes the dictionary; on success empties this service's reader caches.
  Result<DictionaryDescription> remove_dictionary(std::string_view dictionary_id);

  DictionaryRepository& repository() { return repository_; }
  resource::ResourceCache& resource_cache() { return resources_; }

 private:
  DictionaryRepository repository_;
  resource::ResourceCache resources_;
  std::unique_ptr<DictionaryImporter> importer_;
  parallel::Executor* executor_ = nullptr;
};

}  // namespace korvale::dictionary
