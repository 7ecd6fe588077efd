#include "bridge/api/learning.hpp"

#include "bridge/backend_library.hpp"

namespace korvale::app::api::learning {
namespace calls = bridge::calls;
namespace {

BridgeApiImpl& client() {
  return BackendLibrary::instance().api();
}

}  // namespace

QCoro::Task<bridge::LearningItemDto> archiveLearningItem(
    WorkspaceHandle workspace, bridge::ArchiveLearningItemRequestDto request) {
  return client().call<calls::ArchiveLearningItem>(std::move(workspace), std::move(request));
}
QCoro::Task<bridge::LearningItemDto> collectLearningItem(
    WorkspaceHandle workspace, bridge::CollectLearningItemRequestDto request) {
  return client().call<calls::CollectLearningItem>(std::move(workspace), std::move(request));
}
QCoro::Task<bridge::LearningItemImportBatchReportDto> ensureWordbookWords(
    WorkspaceHandle workspace, std::vector<std::string> words, int64_t nowMs) {
  return client().call<calls::EnsureWordbookWords>(std::move(workspace), std::move(words), nowMs);
}
QCoro::Task<std::optional<bridge::LearningItemDto>> findWordbookItem(WorkspaceHandle workspace,
                                                                     std::string text) {
  return client().call<calls::FindWordbookItem>(std::move(workspace), std::move(text));
}
QCoro::Task<bridge::LearningItemStateCountsDto> getLearningItemStateCounts(
    WorkspaceHandle workspace) {
  return client().call<calls::GetLearningItemStateCounts>(std::move(workspace));
}
QCoro::Task<bridge::LearningItemImportBatchReportDto> importLearningItemsBatch(
    WorkspaceHandle workspace, std::vector<bridge::ImportLearningItemRequestDto> requests) {
  return client().call<calls::ImportLearningItemsBatch>(std::move(workspace), std::move(requests));
}
QCoro::Task<bridge::CollectedWordTextPageDto> listCollectedWordTexts(
    WorkspaceHandle workspace, uint32_t limit, std::optional<std::string> cursor) {
  return client().call<calls::ListCollectedWordTexts>(std::move(workspace), limit,
                                                      std::move(cursor));
}
QCoro::Task<bridge::LearningItemPageDto> listLearningItems(WorkspaceHandle workspace,
                                                           bridge::LearningItemQueryDto query) {
  return client().call<calls::ListLearningItems>(std::move(workspace), std::move(query));
}
QCoro::Task<std::vector<bridge::UserPreferenceDto>> listUserPreferences(WorkspaceHandle workspace) {
  return client().call<calls::ListUserPreferences>(std::move(workspace));
}
QCoro::Task<bridge::UserPreferencePageDto> listUserPreferencesPage(
    WorkspaceHandle workspace, bridge::UserPreferenceQueryDto query) {
  return client().call<calls::ListUserPreferencesPage>(std::move(workspace), std::move(query));
}
QCoro::Task<bridge::WordbookEntryPageDto> listWordbookEntries(WorkspaceHandle workspace,
                                                              std::string query, uint32_t limit,
                                                              std::optional<std::string> cursor) {
  return client().call<calls::ListWordbookEntries>(std::move(workspace), std::move(query), limit,
                                                   std::move(cursor));
}
QCoro::Task<std::vector<std::string>> sampleKnownWords(WorkspaceHandle workspace, uint32_t count,
                                                       uint64_t seed,
                                                       std::vector<std::string> excludedWords) {
  return client().call<calls::SampleKnownWords>(std::move(workspace), count, seed,
                                                std::move(excludedWords));
}
QCoro::Task<bridge::UserPreferenceDto> saveUserPreference(
    WorkspaceHandle workspace, bridge::SaveUserPreferenceRequestDto request) {
  return client().call<calls::SaveUserPreference>(std::move(workspace), std::move(request));
}
QCoro::Task<> setWordbookScope(WorkspaceHandle workspace, std::string wordbookId) {
  return client().call<calls::SetWordbookScope>(std::move(workspace), std::move(wordbookId));
}
QCoro::Task<bridge::LearningItemDto> updateLearningItem(
    WorkspaceHandle workspace, bridge::UpdateLearningItemRequestDto request) {
  return client().call<calls::UpdateLearningItem>(std::move(workspace), std::move(request));
}

}  // namespace korvale::app::api::learning
