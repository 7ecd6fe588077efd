// The dictionary functions: inspecting, importing and re-pointing dictionaries, the catalogue and
// its groups, the full-text index of each dictionary, look-ups, suggestions, full-text searches,
// query resolution, resources and their diagnostics, and the scan of a folder for dictionaries.
//
// Every command runs against the dictionary service of the thread that serves its lane: the
// foreground lane, except index chunks (the index lane), resources (the resources lane) and
// resource diagnostics (the diagnostics lane). Requests and replies are the dictionary store's own
// records. The argument checks (dictionary_checks.hpp) refuse oversized or malformed requests
// before the workspace is reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/records.hpp"
#include "functions/dictionary_checks.hpp"
#include "functions/function.hpp"
#include "records/dictionary_records.hpp"

namespace korvale::bridge::functions {

namespace dict = korvale::dictionary;
namespace checks = bridge::dictionary;

// --- inspection, import and sources -----------------------------------------------------------

template <>
struct Function<calls::InspectDictionary> {
  static constexpr std::string_view command = "Inspect";
  static constexpr auto check = &checks::validate_inspect_dictionary;
  static Result<dict::DictionaryInspection> run(WorkerStores& stores, const std::string& path);
};

// import_dictionary: the call reports the warnings of an import only; a dictionary that was
// already catalogued is answered without them.
template <>
struct Function<calls::ImportDictionary> {
  static constexpr std::string_view command = "Import";
  static constexpr auto check = &checks::validate_import_dictionary;
  static Result<dict::DictionaryImportReport> run(WorkerStores& stores,
                                                  const dict::DictionaryImportRequest& request);
};

template <>
struct Function<calls::RebindDictionarySources> {
  static constexpr auto check = &checks::validate_rebind_dictionary_sources;
  static Result<dict::DictionarySourceRebindReport> run(
      WorkerStores& stores, const dict::DictionarySourceManifest& manifest);
};

// scan_dictionary_directory: needs no workspace; scans the folder on the pool thread, also while
// no workspace is open.
template <>
struct Function<calls::ScanDictionaryDirectory> {
  static constexpr auto check = &checks::validate_scan_dictionary_directory;
  static Reply<dict::DictionaryDirectoryScanReport> job(const std::string& root_path);
};

// --- the catalogue and its groups -------------------------------------------------------------

template <>
struct Function<calls::ListDictionaries> {
  static Result<std::vector<dict::DictionaryDescription>> run(WorkerStores& stores);
};

template <>
struct Function<calls::ReorderDictionaries> {
  static constexpr auto check = &checks::validate_reorder_dictionaries;
  static Result<std::vector<dict::DictionaryDescription>> run(
      WorkerStores& stores, const std::vector<std::string>& ordered_dictionary_ids);
};

template <>
struct Function<calls::SetDictionaryEnabled> {
  static constexpr auto check = &checks::validate_set_dictionary_enabled;
  static Result<dict::DictionaryDescription> run(WorkerStores& stores,
                                                 const std::string& dictionary_id, bool enabled);
};

template <>
struct Function<calls::RemoveDictionary> {
  static constexpr auto check = &checks::validate_remove_dictionary;
  static Result<dict::DictionaryDescription> run(WorkerStores& stores,
                                                 const std::string& dictionary_id);
};

template <>
struct Function<calls::ListDictionaryGroups> {
  static Result<std::vector<dict::DictionaryGroup>> run(WorkerStores& stores);
};

template <>
struct Function<calls::UpsertDictionaryGroup> {
  static constexpr auto check = &checks::validate_upsert_dictionary_group;
  static Result<dict::DictionaryGroup> run(WorkerStores& stores,
                                           const dict::DictionaryGroupUpsertRequest& request);
};

template <>
struct Function<calls::RemoveDictionaryGroup> {
  static constexpr auto check = &checks::validate_remove_dictionary_group;
  static Result<dict::DictionaryGroup> run(WorkerStores& stores, const std::string& group_id);
};

// --- the full-text index ----------------------------------------------------------------------

template <>
struct Function<calls::ListDictionarySearchIndexStates> {
  static Result<std::vector<dict::DictionarySearchIndexState>> run(WorkerStores& stores);
};

// build_dictionary_search_index_chunk: on the index lane, served by the `korvale-index` thread's
// own service.
template <>
struct Function<calls::BuildDictionarySearchIndexChunk> {
  static constexpr LaneId lane = LaneId::Index;
  static constexpr auto check = &checks::validate_build_dictionary_search_index_chunk;
  static Result<dict::DictionarySearchIndexState> run(WorkerStores& stores,
                                                      const std::string& dictionary_id,
                                                      uint32_t batch_size);
};

template <>
struct Function<calls::PauseDictionarySearchIndex> {
  static constexpr auto check = &checks::validate_pause_dictionary_search_index;
  static Result<dict::DictionarySearchIndexState> run(WorkerStores& stores,
                                                      const std::string& dictionary_id);
};

template <>
struct Function<calls::ResetDictionarySearchIndex> {
  static constexpr auto check = &checks::validate_reset_dictionary_search_index;
  static Result<dict::DictionarySearchIndexState> run(WorkerStores& stores,
                                                      const std::string& dictionary_id);
};

// --- look-ups, suggestions, full text and resolution ------------------------------------------

template <>
struct Function<calls::LookupDictionary> {
  static constexpr std::string_view command = "Lookup";
  static constexpr auto check = &checks::validate_lookup_dictionary;
  static Result<dict::DictionaryLookupResult> run(WorkerStores& stores,
                                                  const dict::DictionaryLookupRequest& request);
};

template <>
struct Function<calls::LookupDictionaryGroup> {
  static constexpr auto check = &checks::validate_lookup_dictionary_group;
  static Result<dict::DictionaryLookupResult> run(
      WorkerStores& stores, const dict::DictionaryGroupLookupRequest& request);
};

template <>
struct Function<calls::SuggestDictionaryHeadwords> {
  static constexpr auto check = &checks::validate_suggest_dictionary_headwords;
  static Result<dict::DictionaryHeadwordSuggestionPage> run(
      WorkerStores& stores, const dict::DictionaryHeadwordSuggestionRequest& request);
};

template <>
struct Function<calls::SuggestDictionaryGroupHeadwords> {
  static constexpr auto check = &checks::validate_suggest_dictionary_group_headwords;
  static Result<dict::DictionaryHeadwordSuggestionPage> run(
      WorkerStores& stores, const dict::DictionaryGroupHeadwordSuggestionRequest& request);
};

template <>
struct Function<calls::SearchDictionaryFullText> {
  static constexpr auto check = &checks::validate_search_dictionary_full_text;
  static Result<dict::DictionaryFullTextSearchPage> run(
      WorkerStores& stores, const dict::DictionaryFullTextSearchRequest& request);
};

template <>
struct Function<calls::SearchDictionaryGroupFullText> {
  static constexpr auto check = &checks::validate_search_dictionary_group_full_text;
  static Result<dict::DictionaryFullTextSearchPage> run(
      WorkerStores& stores, const dict::DictionaryGroupFullTextSearchRequest& request);
};

template <>
struct Function<calls::ResolveDictionaryQuery> {
  static constexpr auto check = &checks::validate_resolve_dictionary_query;
  static Result<dict::DictionaryQueryResolution> run(WorkerStores& stores,
                                                     const std::string& query);
};

// --- resources --------------------------------------------------------------------------------

// lookup_dictionary_resource: on the resources lane; absent when the dictionary's files hold no
// resource under the key.
template <>
struct Function<calls::LookupDictionaryResource> {
  static constexpr LaneId lane = LaneId::Resources;
  static constexpr auto check = &checks::validate_lookup_dictionary_resource;
  static Result<std::optional<dict::DictionaryResource>> run(WorkerStores& stores,
                                                             const std::string& dictionary_id,
                                                             const std::string& resource_key);
};

template <>
struct Function<calls::ListDictionaryResourceDiagnostics> {
  static constexpr LaneId lane = LaneId::Diagnostics;
  static Result<std::vector<dict::DictionaryResourceDiagnostic>> run(WorkerStores& stores);
};

}  // namespace korvale::bridge::functions
