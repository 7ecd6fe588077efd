// The learning-item calls of the backend's learning module, for callers that work without the
// facade: each forwards to the client of the initialised backend library (BackendLibraryError
// before it is initialised); the backend's refusals arrive as ApiErrorException.
#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/workspace_handle.hpp"
#include "wire/learning.hpp"

namespace korvale::app::api::learning {

QCoro::Task<bridge::LearningItemDto> archiveLearningItem(
    WorkspaceHandle workspace, bridge::ArchiveLearningItemRequestDto request);
QCoro::Task<bridge::LearningItemDto> collectLearningItem(
    WorkspaceHandle workspace, bridge::CollectLearningItemRequestDto request);
QCoro::Task<bridge::LearningItemImportBatchReportDto> ensureWordbookWords(
    WorkspaceHandle workspace, std::vector<std::string> words, int64_t nowMs);
QCoro::Task<std::optional<bridge::LearningItemDto>> findWordbookItem(WorkspaceHandle workspace,
                                                                     std::string text);
QCoro::Task<bridge::LearningItemStateCountsDto> getLearningItemStateCounts(
    WorkspaceHandle workspace);
QCoro::Task<bridge::LearningItemImportBatchReportDto> importLearningItemsBatch(
    WorkspaceHandle workspace, std::vector<bridge::ImportLearningItemRequestDto> requests);
QCoro::Task<bridge::CollectedWordTextPageDto> listCollectedWordTexts(
    WorkspaceHandle workspace, uint32_t limit, std::optional<std::string> cursor);
QCoro::Task<bridge::LearningItemPageDto> listLearningItems(WorkspaceHandle workspace,
                                                           bridge::LearningItemQueryDto query);
QCoro::Task<std::vector<bridge::UserPreferenceDto>> listUserPreferences(WorkspaceHandle workspace);
QCoro::Task<bridge::UserPreferencePageDto> listUserPreferencesPage(
    WorkspaceHandle workspace, bridge::UserPreferenceQueryDto query);
QCoro::Task<bridge::WordbookEntryPageDto> listWordbookEntries(WorkspaceHandle workspace,
                                                              std::string query, uint32_t limit,
                                                              std::optional<std::string> cursor);
QCoro::Task<std::vector<std::string>> sampleKnownWords(WorkspaceHandle workspace, uint32_t count,
                                                       uint64_t seed,
                                                       std::vector<std::string> excludedWords);
QCoro::Task<bridge::UserPreferenceDto> saveUserPreference(
    WorkspaceHandle workspace, bridge::SaveUserPreferenceRequestDto request);
QCoro::Task<> setWordbookScope(WorkspaceHandle workspace, std::string wordbookId);
QCoro::Task<bridge::LearningItemDto> updateLearningItem(
    WorkspaceHandle workspace, bridge::UpdateLearningItemRequestDto request);

}  // namespace korvale::app::api::learning
