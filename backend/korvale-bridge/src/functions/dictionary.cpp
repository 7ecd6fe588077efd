#include "functions/dictionary.hpp"

#include "dictionary/store/directory_scan.hpp"
#include "dictionary/store/service.hpp"

namespace korvale::bridge::functions {

using dict::DictionaryService;
using workspace::with_store;

// --- inspection, import and sources -----------------------------------------------------------

Result<dict::DictionaryInspection> Function<calls::InspectDictionary>::run(
    WorkerStores& stores, const std::string& path) {
  return with_store(stores.dictionary,
                    [&](DictionaryService& service) { return service.inspect_dictionary(path); });
}

Result<dict::DictionaryImportReport> Function<calls::ImportDictionary>::run(
    WorkerStores& stores, const dict::DictionaryImportRequest& request) {
  auto report = with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.import_dictionary(request);
  });
  if (report && report->unchanged) report->warnings.clear();
  return report;
}

Result<dict::DictionarySourceRebindReport> Function<calls::RebindDictionarySources>::run(
    WorkerStores& stores, const dict::DictionarySourceManifest& manifest) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.rebind_dictionary_sources(manifest);
  });
}

Reply<dict::DictionaryDirectoryScanReport> Function<calls::ScanDictionaryDirectory>::job(
    const std::string& root_path) {
  auto report = dict::discovery::scan_dictionary_directory(root_path);
  if (!report) return std::unexpected(ApiError::from_core_error(std::move(report.error())));
  return std::move(*report);
}

// --- the catalogue and its groups -------------------------------------------------------------

Result<std::vector<dict::DictionaryDescription>> Function<calls::ListDictionaries>::run(
    WorkerStores& stores) {
  return with_store(stores.dictionary,
                    [](DictionaryService& service) { return service.list_dictionaries(); });
}

Result<std::vector<dict::DictionaryDescription>> Function<calls::ReorderDictionaries>::run(
    WorkerStores& stores, const std::vector<std::string>& ordered_dictionary_ids) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.reorder_dictionaries(ordered_dictionary_ids);
  });
}

Result<dict::DictionaryDescription> Function<calls::SetDictionaryEnabled>::run(
    WorkerStores& stores, const std::string& dictionary_id, bool enabled) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.set_dictionary_enabled(dictionary_id, enabled);
  });
}

Result<dict::DictionaryDescription> Function<calls::RemoveDictionary>::run(
    WorkerStores& stores, const std::string& dictionary_id) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.remove_dictionary(dictionary_id);
  });
}

Result<std::vector<dict::DictionaryGroup>> Function<calls::ListDictionaryGroups>::run(
    WorkerStores& stores) {
  return with_store(stores.dictionary,
                    [](DictionaryService& service) { return service.list_dictionary_groups(); });
}

Result<dict::DictionaryGroup> Function<calls::UpsertDictionaryGroup>::run(
    WorkerStores& stores, const dict::DictionaryGroupUpsertRequest& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.upsert_dictionary_group(request);
  });
}

Result<dict::DictionaryGroup> Function<calls::RemoveDictionaryGroup>::run(
    WorkerStores& stores, const std::string& group_id) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.remove_dictionary_group(group_id);
  });
}

// --- the full-text index ----------------------------------------------------------------------

Result<std::vector<dict::DictionarySearchIndexState>>
Function<calls::ListDictionarySearchIndexStates>::run(WorkerStores& stores) {
  return with_store(stores.dictionary, [](DictionaryService& service) {
    return service.list_dictionary_search_index_states();
  });
}

Result<dict::DictionarySearchIndexState> Function<calls::BuildDictionarySearchIndexChunk>::run(
    WorkerStores& stores, const std::string& dictionary_id, uint32_t batch_size) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.build_dictionary_search_index_chunk(dictionary_id, batch_size);
  });
}

Result<dict::DictionarySearchIndexState> Function<calls::PauseDictionarySearchIndex>::run(
    WorkerStores& stores, const std::string& dictionary_id) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.pause_dictionary_search_index(dictionary_id);
  });
}

Result<dict::DictionarySearchIndexState> Function<calls::ResetDictionarySearchIndex>::run(
    WorkerStores& stores, const std::string& dictionary_id) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.reset_dictionary_search_index(dictionary_id);
  });
}

// --- look-ups, suggestions, full text and resolution ------------------------------------------

Result<dict::DictionaryLookupResult> Function<calls::LookupDictionary>::run(
    WorkerStores& stores, const dict::DictionaryLookupRequest& request) {
  return with_store(stores.dictionary,
                    [&](DictionaryService& service) { return service.lookup_dictionary(request); });
}

Result<dict::DictionaryLookupResult> Function<calls::LookupDictionaryGroup>::run(
    WorkerStores& stores, const dict::DictionaryGroupLookupRequest& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.lookup_dictionary_group(request);
  });
}

Result<dict::DictionaryHeadwordSuggestionPage> Function<calls::SuggestDictionaryHeadwords>::run(
    WorkerStores& stores, const dict::DictionaryHeadwordSuggestionRequest& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.suggest_dictionary_headwords(request);
  });
}

Result<dict::DictionaryHeadwordSuggestionPage>
Function<calls::SuggestDictionaryGroupHeadwords>::run(
    WorkerStores& stores, const dict::DictionaryGroupHeadwordSuggestionRequest& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.suggest_dictionary_group_headwords(request);
  });
}

Result<dict::DictionaryFullTextSearchPage> Function<calls::SearchDictionaryFullText>::run(
    WorkerStores& stores, const dict::DictionaryFullTextSearchRequest& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.search_dictionary_full_text(request);
  });
}

Result<dict::DictionaryFullTextSearchPage> Function<calls::SearchDictionaryGroupFullText>::run(
    WorkerStores& stores, const dict::DictionaryGroupFullTextSearchRequest& request) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.search_dictionary_group_full_text(request);
  });
}

Result<dict::DictionaryQueryResolution> Function<calls::ResolveDictionaryQuery>::run(
    WorkerStores& stores, const std::string& query) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.resolve_dictionary_query(query);
  });
}

// --- resources --------------------------------------------------------------------------------

Result<std::optional<dict::DictionaryResource>> Function<calls::LookupDictionaryResource>::run(
    WorkerStores& stores, const std::string& dictionary_id, const std::string& resource_key) {
  return with_store(stores.dictionary, [&](DictionaryService& service) {
    return service.lookup_dictionary_resource(dictionary_id, resource_key);
  });
}

Result<std::vector<dict::DictionaryResourceDiagnostic>>
Function<calls::ListDictionaryResourceDiagnostics>::run(WorkerStores& stores) {
  return with_store(stores.dictionary, [](DictionaryService& service) {
    return service.list_dictionary_resource_diagnostics();
  });
}

}  // namespace korvale::bridge::functions
