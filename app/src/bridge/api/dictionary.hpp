// The dictionary module's calls for callers outside the facade: each wrapper takes the request's
// arguments first and the workspace handle last, and sends the call through the process's backend
// library (a BackendLibraryError before the library is initialised). The facade sends the same
// calls through its own client and workspace.
#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/workspace_handle.hpp"
#include "wire/dictionary.hpp"

namespace korvale::app::api::dictionary {

QCoro::Task<bridge::DictionarySearchIndexStateDto> buildDictionarySearchIndexChunk(
    std::string dictionaryId, uint32_t batchSize, WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryImportReportDto> importDictionary(
    bridge::DictionaryImportRequestDto request, WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryInspectionDto> inspectDictionary(std::string path,
                                                               WorkspaceHandle handle);
QCoro::Task<std::vector<bridge::DictionaryInfoDto>> listDictionaries(WorkspaceHandle handle);
QCoro::Task<std::vector<bridge::DictionaryGroupDto>> listDictionaryGroups(WorkspaceHandle handle);
QCoro::Task<std::vector<bridge::DictionaryResourceDiagnosticDto>> listDictionaryResourceDiagnostics(
    WorkspaceHandle handle);
QCoro::Task<std::vector<bridge::DictionarySearchIndexStateDto>> listDictionarySearchIndexStates(
    WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryLookupResultDto> lookupDictionary(
    bridge::DictionaryLookupRequestDto request, WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryLookupResultDto> lookupDictionaryGroup(
    bridge::DictionaryGroupLookupRequestDto request, WorkspaceHandle handle);
QCoro::Task<std::optional<bridge::DictionaryResourceDto>> lookupDictionaryResource(
    std::string dictionaryId, std::string resourceKey, WorkspaceHandle handle);
QCoro::Task<bridge::DictionarySearchIndexStateDto> pauseDictionarySearchIndex(
    std::string dictionaryId, WorkspaceHandle handle);
QCoro::Task<bridge::DictionarySourceRebindReportDto> rebindDictionarySources(
    std::string rootPath, std::vector<bridge::DictionarySourceCandidateDto> candidates,
    WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryInfoDto> removeDictionary(std::string dictionaryId,
                                                        WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryGroupDto> removeDictionaryGroup(std::string groupId,
                                                              WorkspaceHandle handle);
QCoro::Task<std::vector<bridge::DictionaryInfoDto>> reorderDictionaries(
    std::vector<std::string> orderedDictionaryIds, WorkspaceHandle handle);
QCoro::Task<bridge::DictionarySearchIndexStateDto> resetDictionarySearchIndex(
    std::string dictionaryId, WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryQueryResolutionDto> resolveDictionaryQuery(std::string query,
                                                                         WorkspaceHandle handle);
// The folder scan runs outside the workspace: no handle.
QCoro::Task<bridge::DictionaryDirectoryScanReportDto> scanDictionaryDirectory(std::string path);
QCoro::Task<bridge::DictionaryFullTextSearchPageDto> searchDictionaryFullText(
    bridge::DictionaryFullTextSearchRequestDto request, WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryFullTextSearchPageDto> searchDictionaryGroupFullText(
    bridge::DictionaryGroupFullTextSearchRequestDto request, WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryInfoDto> setDictionaryEnabled(std::string dictionaryId, bool enabled,
                                                            WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryHeadwordSuggestionPageDto> suggestDictionaryGroupHeadwords(
    bridge::DictionaryGroupHeadwordSuggestionRequestDto request, WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryHeadwordSuggestionPageDto> suggestDictionaryHeadwords(
    bridge::DictionaryHeadwordSuggestionRequestDto request, WorkspaceHandle handle);
QCoro::Task<bridge::DictionaryGroupDto> upsertDictionaryGroup(
    bridge::DictionaryGroupUpsertRequestDto request, WorkspaceHandle handle);

}  // namespace korvale::app::api::dictionary
