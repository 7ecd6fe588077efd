#include "bridge/api/dictionary.hpp"

#include "bridge/backend_library.hpp"
#include "wire/calls.hpp"

namespace korvale::app::api::dictionary {
namespace {

namespace calls = bridge::calls;

// The process's client; the library's state error when it is not initialised yet.
BridgeApiImpl& client() {
  return BackendLibrary::instance().api();
}

}  // namespace

QCoro::Task<bridge::DictionarySearchIndexStateDto> buildDictionarySearchIndexChunk(
    std::string dictionaryId, uint32_t batchSize, WorkspaceHandle handle) {
  return client().call<calls::BuildDictionarySearchIndexChunk>(std::move(handle),
                                                               std::move(dictionaryId), batchSize);
}

QCoro::Task<bridge::DictionaryImportReportDto> importDictionary(
    bridge::DictionaryImportRequestDto request, WorkspaceHandle handle) {
  return client().call<calls::ImportDictionary>(std::move(handle), std::move(request));
}

QCoro::Task<bridge::DictionaryInspectionDto> inspectDictionary(std::string path,
                                                               WorkspaceHandle handle) {
  return client().call<calls::InspectDictionary>(std::move(handle), std::move(path));
}

QCoro::Task<std::vector<bridge::DictionaryInfoDto>> listDictionaries(WorkspaceHandle handle) {
  return client().call<calls::ListDictionaries>(std::move(handle));
}

QCoro::Task<std::vector<bridge::DictionaryGroupDto>> listDictionaryGroups(WorkspaceHandle handle) {
  return client().call<calls::ListDictionaryGroups>(std::move(handle));
}

QCoro::Task<std::vector<bridge::DictionaryResourceDiagnosticDto>> listDictionaryResourceDiagnostics(
    WorkspaceHandle handle) {
  return client().call<calls::ListDictionaryResourceDiagnostics>(std::move(handle));
}

QCoro::Task<std::vector<bridge::DictionarySearchIndexStateDto>> listDictionarySearchIndexStates(
    WorkspaceHandle handle) {
  return client().call<calls::ListDictionarySearchIndexStates>(std::move(handle));
}

QCoro::Task<bridge::DictionaryLookupResultDto> lookupDictionary(
    bridge::DictionaryLookupRequestDto request, WorkspaceHandle handle) {
  return client().call<calls::LookupDictionary>(std::move(handle), std::move(request));
}

QCoro::Task<bridge::DictionaryLookupResultDto> lookupDictionaryGroup(
    bridge::DictionaryGroupLookupRequestDto request, WorkspaceHandle handle) {
  return client().call<calls::LookupDictionaryGroup>(std::move(handle), std::move(request));
}

QCoro::Task<std::optional<bridge::DictionaryResourceDto>> lookupDictionaryResource(
    std::string dictionaryId, std::string resourceKey, WorkspaceHandle handle) {
  return client().call<calls::LookupDictionaryResource>(std::move(handle), std::move(dictionaryId),
                                                        std::move(resourceKey));
}

QCoro::Task<bridge::DictionarySearchIndexStateDto> pauseDictionarySearchIndex(
    std::string dictionaryId, WorkspaceHandle handle) {
  return client().call<calls::PauseDictionarySearchIndex>(std::move(handle),
                                                          std::move(dictionaryId));
}

QCoro::Task<bridge::DictionarySourceRebindReportDto> rebindDictionarySources(
    std::string rootPath, std::vector<bridge::DictionarySourceCandidateDto> candidates,
    WorkspaceHandle handle) {
  return client().call<calls::RebindDictionarySources>(std::move(handle), std::move(rootPath),
                                                       std::move(candidates));
}

QCoro::Task<bridge::DictionaryInfoDto> removeDictionary(std::string dictionaryId,
                                                        WorkspaceHandle handle) {
  return client().call<calls::RemoveDictionary>(std::move(handle), std::move(dictionaryId));
}

QCoro::Task<bridge::DictionaryGroupDto> removeDictionaryGroup(std::string groupId,
                                                              WorkspaceHandle handle) {
  return client().call<calls::RemoveDictionaryGroup>(std::move(handle), std::move(groupId));
}

QCoro::Task<std::vector<bridge::DictionaryInfoDto>> reorderDictionaries(
    std::vector<std::string> orderedDictionaryIds, WorkspaceHandle handle) {
  return client().call<calls::ReorderDictionaries>(std::move(handle),
                                                   std::move(orderedDictionaryIds));
}

QCoro::Task<bridge::DictionarySearchIndexStateDto> resetDictionarySearchIndex(
    std::string dictionaryId, WorkspaceHandle handle) {
  return client().call<calls::ResetDictionarySearchIndex>(std::move(handle),
                                                          std::move(dictionaryId));
}

QCoro::Task<bridge::DictionaryQueryResolutionDto> resolveDictionaryQuery(std::string query,
                                                                         WorkspaceHandle handle) {
  return client().call<calls::ResolveDictionaryQuery>(std::move(handle), std::move(query));
}

QCoro::Task<bridge::DictionaryDirectoryScanReportDto> scanDictionaryDirectory(std::string path) {
  return client().call<calls::ScanDictionaryDirectory>(std::move(path));
}

QCoro::Task<bridge::DictionaryFullTextSearchPageDto> searchDictionaryFullText(
    bridge::DictionaryFullTextSearchRequestDto request, WorkspaceHandle handle) {
  return client().call<calls::SearchDictionaryFullText>(std::move(handle), std::move(request));
}

QCoro::Task<bridge::DictionaryFullTextSearchPageDto> searchDictionaryGroupFullText(
    bridge::DictionaryGroupFullTextSearchRequestDto request, WorkspaceHandle handle) {
  return client().call<calls::SearchDictionaryGroupFullText>(std::move(handle), std::move(request));
}

QCoro::Task<bridge::DictionaryInfoDto> setDictionaryEnabled(std::string dictionaryId, bool enabled,
                                                            WorkspaceHandle handle) {
  return client().call<calls::SetDictionaryEnabled>(std::move(handle), std::move(dictionaryId),
                                                    enabled);
}

QCoro::Task<bridge::DictionaryHeadwordSuggestionPageDto> suggestDictionaryGroupHeadwords(
    bridge::DictionaryGroupHeadwordSuggestionRequestDto request, WorkspaceHandle handle) {
  return client().call<calls::SuggestDictionaryGroupHeadwords>(std::move(handle),
                                                               std::move(request));
}

QCoro::Task<bridge::DictionaryHeadwordSuggestionPageDto> suggestDictionaryHeadwords(
    bridge::DictionaryHeadwordSuggestionRequestDto request, WorkspaceHandle handle) {
  return client().call<calls::SuggestDictionaryHeadwords>(std::move(handle), std::move(request));
}

QCoro::Task<bridge::DictionaryGroupDto> upsertDictionaryGroup(
    bridge::DictionaryGroupUpsertRequestDto request, WorkspaceHandle handle) {
  return client().call<calls::UpsertDictionaryGroup>(std::move(handle), std::move(request));
}

}  // namespace korvale::app::api::dictionary
