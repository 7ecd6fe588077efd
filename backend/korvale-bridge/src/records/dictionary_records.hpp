// The wire form of the dictionary requests and results (catalogue, groups, import and folder
// scan, search index states, look-ups, suggestions, full-text pages, query resolution, resources
// and their diagnostics), encoded from and decoded into the dictionary store's own records, field
// by field in the order of the call interface. Enumerations travel as their int32 value.
#pragma once

#include "dictionary/records.hpp"
#include "records/store_enumeration.hpp"
#include "wire/codec.hpp"
#include "wire/dictionary.hpp"

namespace korvale::bridge::wire {

namespace dict = korvale::dictionary;

KORVALE_STORE_ENUMERATION_OF(dict::DictionaryFormat, DictionaryFormatDto, 1);
KORVALE_STORE_ENUMERATION_OF(dict::DictionaryCandidateStatus, DictionaryCandidateStatusDto, 2);
KORVALE_STORE_ENUMERATION_OF(dict::DictionarySearchIndexStatus, DictionarySearchIndexStatusDto, 5);
KORVALE_STORE_ENUMERATION_OF(dict::DictionaryQueryMatchKind, DictionaryQueryMatchKindDto, 3);
KORVALE_STORE_ENUMERATION_OF(dict::DictionaryResourceDiagnosticStatus,
                             DictionaryResourceDiagnosticStatusDto, 4);

// --- catalogue and groups ---------------------------------------------------------------------

template <>
struct Record<dict::DictionaryDescription> {  // DictionaryInfoDto
  using T = dict::DictionaryDescription;
  static constexpr auto fields = std::tuple{&T::id,          &T::title,       &T::file_name,
                                            &T::description, &T::entry_count, &T::is_enabled};
};

template <>
struct Record<dict::DictionaryGroup> {
  using T = dict::DictionaryGroup;
  static constexpr auto fields =
      std::tuple{&T::id, &T::name, &T::dictionary_ids, &T::overview_dictionary_id};
};

template <>
struct Record<dict::DictionaryGroupUpsertRequest> {
  using T = dict::DictionaryGroupUpsertRequest;
  static constexpr auto fields =
      std::tuple{&T::group_id, &T::name, &T::ordered_dictionary_ids, &T::overview_dictionary_id};
};

// --- import, rebinding and the folder scan ----------------------------------------------------

template <>
struct Record<dict::DictionaryInspection> {
  using T = dict::DictionaryInspection;
  static constexpr auto fields = std::tuple{&T::id,
                                            &T::format,
                                            &T::path,
                                            &T::file_name,
                                            &T::file_size_bytes,
                                            &T::sha256,
                                            &T::entry_count,
                                            &T::title,
                                            &T::description,
                                            &T::engine_version,
                                            &T::encoding,
                                            &T::key_index_encrypted,
                                            &T::warnings};
};

// DictionaryImportRequestDto: the input record holding the path, then the re-import flag.
template <>
struct Record<dict::DictionaryImportRequest> {
  using T = dict::DictionaryImportRequest;
  static constexpr auto fields = std::tuple{&T::path, &T::force_reimport};
};

template <>
struct Record<dict::DictionaryImportReport> {
  using T = dict::DictionaryImportReport;
  static constexpr auto fields =
      std::tuple{&T::dictionary_id,        &T::title,      &T::entry_count, &T::content_entry_count,
                 &T::redirect_entry_count, &T::elapsed_ms, &T::unchanged,   &T::warnings};
};

template <>
struct Record<dict::DictionarySourceEntry> {  // DictionarySourceCandidateDto
  using T = dict::DictionarySourceEntry;
  static constexpr auto fields = std::tuple{&T::dictionary_id, &T::sha256, &T::relative_path};
};

// The two arguments of rebind_dictionary_sources: the root path, then the candidates.
template <>
struct Record<dict::DictionarySourceManifest> {
  using T = dict::DictionarySourceManifest;
  static constexpr auto fields = std::tuple{&T::root_path, &T::entries};
};

template <>
struct Record<dict::DictionarySourceRebindReport> {
  using T = dict::DictionarySourceRebindReport;
  static constexpr auto fields = std::tuple{&T::manifest_entry_count, &T::matched_count,
                                            &T::rebound_count, &T::unchanged_count};
};

template <>
struct Record<dict::DictionaryDirectoryCandidate> {
  using T = dict::DictionaryDirectoryCandidate;
  static constexpr auto fields =
      std::tuple{&T::directory_path, &T::display_name, &T::status,  &T::mdx_files,
                 &T::mdd_files,      &T::asset_files,  &T::warnings};
};

template <>
struct Record<dict::DictionaryDirectoryScanReport> {
  using T = dict::DictionaryDirectoryScanReport;
  static constexpr auto fields = std::tuple{&T::root_path,   &T::candidates,
                                            &T::ready_count, &T::missing_main_file_count,
                                            &T::file_count,  &T::skipped_link_count};
};

// --- search index -----------------------------------------------------------------------------

template <>
struct Record<dict::DictionarySearchIndexState> {
  using T = dict::DictionarySearchIndexState;
  static constexpr auto fields = std::tuple{
      &T::dictionary_id,        &T::status,        &T::indexed_entry_count, &T::total_entry_count,
      &T::last_indexed_ordinal, &T::error_message, &T::updated_at_ms};
};

// --- look-up, suggestions and resolution ------------------------------------------------------

// DictionaryLookupRequestDto and DictionaryHeadwordSuggestionRequestDto: one layout.
template <>
struct Record<dict::DictionaryLookupRequest> {
  using T = dict::DictionaryLookupRequest;
  static constexpr auto fields = std::tuple{&T::query, &T::page_size, &T::cursor};
};

// The group-scoped requests: DictionaryGroupLookupRequestDto and
// DictionaryGroupHeadwordSuggestionRequestDto share this record.
template <>
struct Record<dict::DictionaryGroupLookupRequest> {
  using T = dict::DictionaryGroupLookupRequest;
  static constexpr auto fields = std::tuple{&T::group_id, &T::query, &T::page_size, &T::cursor};
};

template <>
struct Record<dict::DictionaryEntry> {
  using T = dict::DictionaryEntry;
  static constexpr auto fields =
      std::tuple{&T::dictionary_id, &T::ordinal, &T::dictionary_title, &T::query,
                 &T::headword,      &T::content, &T::redirect_chain,   &T::user_note};
};

template <>
struct Record<dict::DictionaryLookupResult> {
  using T = dict::DictionaryLookupResult;
  static constexpr auto fields = std::tuple{&T::query, &T::entries, &T::next_cursor};
};

template <>
struct Record<dict::DictionaryHeadwordSuggestion> {
  using T = dict::DictionaryHeadwordSuggestion;
  static constexpr auto fields =
      std::tuple{&T::headword, &T::dictionary_count, &T::entry_count, &T::summary};
};

template <>
struct Record<dict::DictionaryHeadwordSuggestionPage> {
  using T = dict::DictionaryHeadwordSuggestionPage;
  static constexpr auto fields = std::tuple{&T::query, &T::suggestions, &T::next_cursor};
};

template <>
struct Record<dict::DictionaryQueryCandidate> {
  using T = dict::DictionaryQueryCandidate;
  static constexpr auto fields =
      std::tuple{&T::headword, &T::match_kind, &T::dictionary_count, &T::entry_count};
};

template <>
struct Record<dict::DictionaryQueryResolution> {
  using T = dict::DictionaryQueryResolution;
  static constexpr auto fields = std::tuple{&T::query, &T::candidates};
};

// --- full text --------------------------------------------------------------------------------

template <>
struct Record<dict::DictionaryFullTextSearchRequest> {
  using T = dict::DictionaryFullTextSearchRequest;
  static constexpr auto fields =
      std::tuple{&T::query, &T::page_size, &T::cursor, &T::dictionary_ids};
};

template <>
struct Record<dict::DictionaryGroupFullTextSearchRequest> {
  using T = dict::DictionaryGroupFullTextSearchRequest;
  static constexpr auto fields = std::tuple{&T::group_id, &T::query, &T::page_size, &T::cursor};
};

template <>
struct Record<dict::DictionaryFullTextHit> {
  using T = dict::DictionaryFullTextHit;
  static constexpr auto fields =
      std::tuple{&T::dictionary_id, &T::ordinal, &T::dictionary_title, &T::headword, &T::snippet};
};

template <>
struct Record<dict::DictionaryFullTextSearchPage> {
  using T = dict::DictionaryFullTextSearchPage;
  static constexpr auto fields = std::tuple{&T::query, &T::hits, &T::next_cursor};
};

// --- resources --------------------------------------------------------------------------------

template <>
struct Record<dict::DictionaryResource> {
  using T = dict::DictionaryResource;
  static constexpr auto fields =
      std::tuple{&T::dictionary_id, &T::resource_key, &T::mime_type, &T::bytes};
};

// DictionaryResourceDiagnosticDto: the readable volumes come before all volumes on the wire.
template <>
struct Record<dict::DictionaryResourceDiagnostic> {
  using T = dict::DictionaryResourceDiagnostic;
  static constexpr auto fields =
      std::tuple{&T::dictionary_id, &T::status,         &T::read_volume_count,
                 &T::volume_count,  &T::resource_count, &T::messages};
};

// Each store record travels exactly as the call interface declares its record.
static_assert(same_wire_shape<dict::DictionaryDescription, DictionaryInfoDto>);
static_assert(same_wire_shape<dict::DictionaryGroup, DictionaryGroupDto>);
static_assert(same_wire_shape<dict::DictionaryGroupUpsertRequest, DictionaryGroupUpsertRequestDto>);
static_assert(same_wire_shape<dict::DictionaryInspection, DictionaryInspectionDto>);
static_assert(same_wire_shape<dict::DictionaryImportRequest, DictionaryImportRequestDto>);
static_assert(same_wire_shape<dict::DictionaryImportReport, DictionaryImportReportDto>);
static_assert(same_wire_shape<dict::DictionarySourceEntry, DictionarySourceCandidateDto>);
static_assert(same_wire_shape<dict::DictionarySourceManifest,
                              std::tuple<std::string, std::vector<DictionarySourceCandidateDto>>>);
static_assert(same_wire_shape<dict::DictionarySourceRebindReport, DictionarySourceRebindReportDto>);
static_assert(same_wire_shape<dict::DictionaryDirectoryCandidate, DictionaryDirectoryCandidateDto>);
static_assert(
    same_wire_shape<dict::DictionaryDirectoryScanReport, DictionaryDirectoryScanReportDto>);
static_assert(same_wire_shape<dict::DictionarySearchIndexState, DictionarySearchIndexStateDto>);
static_assert(same_wire_shape<dict::DictionaryLookupRequest, DictionaryLookupRequestDto>);
static_assert(same_wire_shape<dict::DictionaryGroupLookupRequest, DictionaryGroupLookupRequestDto>);
static_assert(same_wire_shape<dict::DictionaryEntry, DictionaryEntryDto>);
static_assert(same_wire_shape<dict::DictionaryLookupResult, DictionaryLookupResultDto>);
static_assert(same_wire_shape<dict::DictionaryHeadwordSuggestion, DictionaryHeadwordSuggestionDto>);
static_assert(
    same_wire_shape<dict::DictionaryHeadwordSuggestionPage, DictionaryHeadwordSuggestionPageDto>);
static_assert(same_wire_shape<dict::DictionaryQueryCandidate, DictionaryQueryCandidateDto>);
static_assert(same_wire_shape<dict::DictionaryQueryResolution, DictionaryQueryResolutionDto>);
static_assert(
    same_wire_shape<dict::DictionaryFullTextSearchRequest, DictionaryFullTextSearchRequestDto>);
static_assert(same_wire_shape<dict::DictionaryGroupFullTextSearchRequest,
                              DictionaryGroupFullTextSearchRequestDto>);
static_assert(same_wire_shape<dict::DictionaryFullTextHit, DictionaryFullTextHitDto>);
static_assert(same_wire_shape<dict::DictionaryFullTextSearchPage, DictionaryFullTextSearchPageDto>);
static_assert(same_wire_shape<dict::DictionaryResource, DictionaryResourceDto>);
static_assert(same_wire_shape<dict::DictionaryResourceDiagnostic, DictionaryResourceDiagnosticDto>);

}  // namespace korvale::bridge::wire
