// The dictionary module's records: the catalogue and groups, inspection, import, source rebinding
// and the folder scan, search index states, look-ups, headword suggestions, query resolution,
// full-text pages, resources and their diagnostics; and the calls that use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/call.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge {

enum class DictionaryFormatDto : int32_t { mdictMdx };
enum class DictionaryCandidateStatusDto : int32_t { ready, missingMainFile };
enum class DictionarySearchIndexStatusDto : int32_t { pending, indexing, ready, paused, failed };
enum class DictionaryQueryMatchKindDto : int32_t { exactOrAlias, lemma, spelling };
enum class DictionaryResourceDiagnosticStatusDto : int32_t {
  ready,
  noCompanion,
  missingSource,
  unreadableCompanion
};

KORVALE_WIRE_ENUMERATION(DictionaryFormatDto, mdictMdx);
KORVALE_WIRE_ENUMERATION(DictionaryCandidateStatusDto, missingMainFile);
KORVALE_WIRE_ENUMERATION(DictionarySearchIndexStatusDto, failed);
KORVALE_WIRE_ENUMERATION(DictionaryQueryMatchKindDto, spelling);
KORVALE_WIRE_ENUMERATION(DictionaryResourceDiagnosticStatusDto, unreadableCompanion);

// --- catalogue and groups ---------------------------------------------------------------------

struct DictionaryInfoDto {
  std::string id;
  std::optional<std::string> title;
  std::string fileName;
  std::optional<std::string> description;
  uint64_t entryCount = 0;
  bool isEnabled = false;
  bool operator==(const DictionaryInfoDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryInfoDto, id, title, fileName, description, entryCount, isEnabled);

struct DictionaryGroupDto {
  std::string id;
  std::string name;
  std::vector<std::string> dictionaryIds;
  std::optional<std::string> overviewDictionaryId;
  bool operator==(const DictionaryGroupDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryGroupDto, id, name, dictionaryIds, overviewDictionaryId);

struct DictionaryGroupUpsertRequestDto {
  std::string groupId;
  std::string name;
  std::vector<std::string> orderedDictionaryIds;
  std::optional<std::string> overviewDictionaryId;
  bool operator==(const DictionaryGroupUpsertRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryGroupUpsertRequestDto, groupId, name, orderedDictionaryIds,
                    overviewDictionaryId);

// --- inspection, import, rebinding and the folder scan ----------------------------------------

struct DictionaryInspectionDto {
  std::string id;
  DictionaryFormatDto format = DictionaryFormatDto::mdictMdx;
  std::string path;
  std::string fileName;
  uint64_t fileSizeBytes = 0;
  std::string sha256;
  uint64_t entryCount = 0;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> generatedByEngineVersion;
  std::optional<std::string> encoding;
  bool encrypted = false;
  std::vector<std::string> warnings;
  bool operator==(const DictionaryInspectionDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryInspectionDto, id, format, path, fileName, fileSizeBytes, sha256,
                    entryCount, title, description, generatedByEngineVersion, encoding, encrypted,
                    warnings);

struct DictionaryInputDto {
  std::string path;
  bool operator==(const DictionaryInputDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryInputDto, path);

struct DictionaryImportRequestDto {
  DictionaryInputDto input;
  bool forceReimport = false;
  bool operator==(const DictionaryImportRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryImportRequestDto, input, forceReimport);

struct DictionaryImportReportDto {
  std::string dictionaryId;
  std::optional<std::string> title;
  uint64_t entryCount = 0;
  uint64_t bodyEntryCount = 0;
  uint64_t redirectEntryCount = 0;
  uint64_t durationMs = 0;
  bool reused = false;
  std::vector<std::string> warnings;
  bool operator==(const DictionaryImportReportDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryImportReportDto, dictionaryId, title, entryCount, bodyEntryCount,
                    redirectEntryCount, durationMs, reused, warnings);

struct DictionarySourceCandidateDto {
  std::string dictionaryId;
  std::string sha256;
  std::string relativePath;
  bool operator==(const DictionarySourceCandidateDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionarySourceCandidateDto, dictionaryId, sha256, relativePath);

struct DictionarySourceRebindReportDto {
  uint64_t candidateCount = 0;
  uint64_t matchedCount = 0;
  uint64_t reboundCount = 0;
  uint64_t unchangedCount = 0;
  bool operator==(const DictionarySourceRebindReportDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionarySourceRebindReportDto, candidateCount, matchedCount, reboundCount,
                    unchangedCount);

struct DictionaryDirectoryCandidateDto {
  std::string directoryPath;
  std::string directoryName;
  DictionaryCandidateStatusDto status = DictionaryCandidateStatusDto::ready;
  std::vector<std::string> mdxPaths;
  std::vector<std::string> mddPaths;
  std::vector<std::string> resourcePaths;
  std::vector<std::string> warnings;
  bool operator==(const DictionaryDirectoryCandidateDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryDirectoryCandidateDto, directoryPath, directoryName, status, mdxPaths,
                    mddPaths, resourcePaths, warnings);

struct DictionaryDirectoryScanReportDto {
  std::string rootPath;
  std::vector<DictionaryDirectoryCandidateDto> candidates;
  uint64_t readyCandidateCount = 0;
  uint64_t missingMainFileCandidateCount = 0;
  uint64_t scannedFileCount = 0;
  uint64_t skippedLinkCount = 0;
  bool operator==(const DictionaryDirectoryScanReportDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryDirectoryScanReportDto, rootPath, candidates, readyCandidateCount,
                    missingMainFileCandidateCount, scannedFileCount, skippedLinkCount);

// --- search index and diagnostics -------------------------------------------------------------

struct DictionarySearchIndexStateDto {
  std::string dictionaryId;
  DictionarySearchIndexStatusDto status = DictionarySearchIndexStatusDto::pending;
  uint64_t indexedEntryCount = 0;
  uint64_t totalEntryCount = 0;
  std::optional<uint64_t> lastIndexedOrdinal;
  std::optional<std::string> errorMessage;
  uint64_t updatedAtMs = 0;
  bool operator==(const DictionarySearchIndexStateDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionarySearchIndexStateDto, dictionaryId, status, indexedEntryCount,
                    totalEntryCount, lastIndexedOrdinal, errorMessage, updatedAtMs);

struct DictionaryResourceDiagnosticDto {
  std::string dictionaryId;
  DictionaryResourceDiagnosticStatusDto status = DictionaryResourceDiagnosticStatusDto::ready;
  uint64_t readableVolumeCount = 0;
  uint64_t volumeCount = 0;
  uint64_t resourceEntryCount = 0;
  std::vector<std::string> messages;
  bool operator==(const DictionaryResourceDiagnosticDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryResourceDiagnosticDto, dictionaryId, status, readableVolumeCount,
                    volumeCount, resourceEntryCount, messages);

// --- look-ups, suggestions and resolution -----------------------------------------------------

struct DictionaryLookupRequestDto {
  std::string query;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
  bool operator==(const DictionaryLookupRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryLookupRequestDto, query, pageSize, cursor);

struct DictionaryHeadwordSuggestionRequestDto {
  std::string query;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
  bool operator==(const DictionaryHeadwordSuggestionRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryHeadwordSuggestionRequestDto, query, pageSize, cursor);

struct DictionaryGroupLookupRequestDto {
  std::string groupId;
  std::string query;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
  bool operator==(const DictionaryGroupLookupRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryGroupLookupRequestDto, groupId, query, pageSize, cursor);

struct DictionaryGroupHeadwordSuggestionRequestDto {
  std::string groupId;
  std::string query;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
  bool operator==(const DictionaryGroupHeadwordSuggestionRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryGroupHeadwordSuggestionRequestDto, groupId, query, pageSize, cursor);

struct DictionaryEntryDto {
  std::string dictionaryId;
  uint64_t ordinal = 0;
  std::optional<std::string> dictionaryTitle;
  std::string query;
  std::string headword;
  std::string content;
  std::vector<std::string> redirectChain;
  std::optional<std::string> userNote;
  bool operator==(const DictionaryEntryDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryEntryDto, dictionaryId, ordinal, dictionaryTitle, query, headword,
                    content, redirectChain, userNote);

struct DictionaryLookupResultDto {
  std::string query;
  std::vector<DictionaryEntryDto> entries;
  std::optional<std::string> nextCursor;
  bool operator==(const DictionaryLookupResultDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryLookupResultDto, query, entries, nextCursor);

struct DictionaryHeadwordSuggestionDto {
  std::string headword;
  uint64_t dictionaryCount = 0;
  uint64_t entryCount = 0;
  std::optional<std::string> summary;
  bool operator==(const DictionaryHeadwordSuggestionDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryHeadwordSuggestionDto, headword, dictionaryCount, entryCount,
                    summary);

struct DictionaryHeadwordSuggestionPageDto {
  std::string query;
  std::vector<DictionaryHeadwordSuggestionDto> suggestions;
  std::optional<std::string> nextCursor;
  bool operator==(const DictionaryHeadwordSuggestionPageDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryHeadwordSuggestionPageDto, query, suggestions, nextCursor);

struct DictionaryQueryCandidateDto {
  std::string headword;
  DictionaryQueryMatchKindDto matchKind = DictionaryQueryMatchKindDto::exactOrAlias;
  uint64_t dictionaryCount = 0;
  uint64_t entryCount = 0;
  bool operator==(const DictionaryQueryCandidateDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryQueryCandidateDto, headword, matchKind, dictionaryCount, entryCount);

struct DictionaryQueryResolutionDto {
  std::string query;
  std::vector<DictionaryQueryCandidateDto> candidates;
  bool operator==(const DictionaryQueryResolutionDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryQueryResolutionDto, query, candidates);

// --- full text and resources ------------------------------------------------------------------

struct DictionaryFullTextSearchRequestDto {
  std::string query;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
  std::vector<std::string> dictionaryIds;
  bool operator==(const DictionaryFullTextSearchRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryFullTextSearchRequestDto, query, pageSize, cursor, dictionaryIds);

struct DictionaryGroupFullTextSearchRequestDto {
  std::string groupId;
  std::string query;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
  bool operator==(const DictionaryGroupFullTextSearchRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryGroupFullTextSearchRequestDto, groupId, query, pageSize, cursor);

struct DictionaryFullTextHitDto {
  std::string dictionaryId;
  uint64_t ordinal = 0;
  std::optional<std::string> dictionaryTitle;
  std::string headword;
  std::string snippet;
  bool operator==(const DictionaryFullTextHitDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryFullTextHitDto, dictionaryId, ordinal, dictionaryTitle, headword,
                    snippet);

struct DictionaryFullTextSearchPageDto {
  std::string query;
  std::vector<DictionaryFullTextHitDto> hits;
  std::optional<std::string> nextCursor;
  bool operator==(const DictionaryFullTextSearchPageDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryFullTextSearchPageDto, query, hits, nextCursor);

struct DictionaryResourceDto {
  std::string dictionaryId;
  std::string resourceKey;
  std::string mediaType;
  std::vector<uint8_t> bytes;
  bool operator==(const DictionaryResourceDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryResourceDto, dictionaryId, resourceKey, mediaType, bytes);

// --- calls --------------------------------------------------------------------------------------

namespace calls {

using std::optional, std::string, std::vector;

using BuildDictionarySearchIndexChunk =
    Signature<"build_dictionary_search_index_chunk", "dictionary", kHandle,
              DictionarySearchIndexStateDto, string, uint32_t>;
using ImportDictionary = Signature<"import_dictionary", "dictionary", kHandle,
                                   DictionaryImportReportDto, DictionaryImportRequestDto>;
using InspectDictionary =
    Signature<"inspect_dictionary", "dictionary", kHandle, DictionaryInspectionDto, string>;
using ListDictionaries =
    Signature<"list_dictionaries", "dictionary", kHandle, vector<DictionaryInfoDto>>;
using ListDictionaryGroups =
    Signature<"list_dictionary_groups", "dictionary", kHandle, vector<DictionaryGroupDto>>;
using ListDictionaryResourceDiagnostics =
    Signature<"list_dictionary_resource_diagnostics", "dictionary", kHandle,
              vector<DictionaryResourceDiagnosticDto>>;
using ListDictionarySearchIndexStates =
    Signature<"list_dictionary_search_index_states", "dictionary", kHandle,
              vector<DictionarySearchIndexStateDto>>;
using LookupDictionary = Signature<"lookup_dictionary", "dictionary", kHandle,
                                   DictionaryLookupResultDto, DictionaryLookupRequestDto>;
using LookupDictionaryGroup = Signature<"lookup_dictionary_group", "dictionary", kHandle,
                                        DictionaryLookupResultDto, DictionaryGroupLookupRequestDto>;
using LookupDictionaryResource = Signature<"lookup_dictionary_resource", "dictionary", kHandle,
                                           optional<DictionaryResourceDto>, string, string>;
using PauseDictionarySearchIndex = Signature<"pause_dictionary_search_index", "dictionary", kHandle,
                                             DictionarySearchIndexStateDto, string>;
using RebindDictionarySources =
    Signature<"rebind_dictionary_sources", "dictionary", kHandle, DictionarySourceRebindReportDto,
              string, vector<DictionarySourceCandidateDto>>;
using RemoveDictionary =
    Signature<"remove_dictionary", "dictionary", kHandle, DictionaryInfoDto, string>;
using RemoveDictionaryGroup =
    Signature<"remove_dictionary_group", "dictionary", kHandle, DictionaryGroupDto, string>;
using ReorderDictionaries = Signature<"reorder_dictionaries", "dictionary", kHandle,
                                      vector<DictionaryInfoDto>, vector<string>>;
using ResetDictionarySearchIndex = Signature<"reset_dictionary_search_index", "dictionary", kHandle,
                                             DictionarySearchIndexStateDto, string>;
using ResolveDictionaryQuery = Signature<"resolve_dictionary_query", "dictionary", kHandle,
                                         DictionaryQueryResolutionDto, string>;
using ScanDictionaryDirectory = Signature<"scan_dictionary_directory", "dictionary", kNoHandle,
                                          DictionaryDirectoryScanReportDto, string>;
using SearchDictionaryFullText =
    Signature<"search_dictionary_full_text", "dictionary", kHandle, DictionaryFullTextSearchPageDto,
              DictionaryFullTextSearchRequestDto>;
using SearchDictionaryGroupFullText =
    Signature<"search_dictionary_group_full_text", "dictionary", kHandle,
              DictionaryFullTextSearchPageDto, DictionaryGroupFullTextSearchRequestDto>;
using SetDictionaryEnabled =
    Signature<"set_dictionary_enabled", "dictionary", kHandle, DictionaryInfoDto, string, bool>;
using SuggestDictionaryGroupHeadwords =
    Signature<"suggest_dictionary_group_headwords", "dictionary", kHandle,
              DictionaryHeadwordSuggestionPageDto, DictionaryGroupHeadwordSuggestionRequestDto>;
using SuggestDictionaryHeadwords =
    Signature<"suggest_dictionary_headwords", "dictionary", kHandle,
              DictionaryHeadwordSuggestionPageDto, DictionaryHeadwordSuggestionRequestDto>;
using UpsertDictionaryGroup = Signature<"upsert_dictionary_group", "dictionary", kHandle,
                                        DictionaryGroupDto, DictionaryGroupUpsertRequestDto>;

using DictionaryCalls =
    CallList<BuildDictionarySearchIndexChunk, ImportDictionary, InspectDictionary, ListDictionaries,
             ListDictionaryGroups, ListDictionaryResourceDiagnostics,
             ListDictionarySearchIndexStates, LookupDictionary, LookupDictionaryGroup,
             LookupDictionaryResource, PauseDictionarySearchIndex, RebindDictionarySources,
             RemoveDictionary, RemoveDictionaryGroup, ReorderDictionaries,
             ResetDictionarySearchIndex, ResolveDictionaryQuery, ScanDictionaryDirectory,
             SearchDictionaryFullText, SearchDictionaryGroupFullText, SetDictionaryEnabled,
             SuggestDictionaryGroupHeadwords, SuggestDictionaryHeadwords, UpsertDictionaryGroup>;

}  // namespace calls
}  // namespace korvale::bridge
