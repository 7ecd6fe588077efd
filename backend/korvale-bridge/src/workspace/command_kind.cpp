#include "workspace/command_kind.hpp"

#include <array>

namespace korvale::workspace {

namespace {
constexpr std::array<std::string_view, kCommandKindCount> kNames = {
    "IndexVideoExampleChunk",
    "ListVideoStudyExamples",
    "SampleKnownWords",
    "GetLearningItemStateCounts",
    "ListWordbookEntries",
    "FindWordbookItem",
    "EnsureWordbookWords",
    "SetWordbookScope",
    "Inspect",
    "Import",
    "RebindDictionarySources",
    "Lookup",
    "ListDictionaryGroups",
    "UpsertDictionaryGroup",
    "RemoveDictionaryGroup",
    "LookupDictionaryGroup",
    "SuggestDictionaryGroupHeadwords",
    "SearchDictionaryGroupFullText",
    "ResolveDictionaryQuery",
    "ListDictionarySearchIndexStates",
    "BuildDictionarySearchIndexChunk",
    "PauseDictionarySearchIndex",
    "ResetDictionarySearchIndex",
    "SearchDictionaryFullText",
    "SuggestDictionaryHeadwords",
    "LookupDictionaryResource",
    "ListDictionaryResourceDiagnostics",
    "ListDictionaries",
    "ReorderDictionaries",
    "SetDictionaryEnabled",
    "RemoveDictionary",
    "CollectLearningItem",
    "ImportLearningItemsBatch",
    "GetReviewPreferences",
    "SaveReviewPreferences",
    "ListUserPreferences",
    "ListUserPreferencesPage",
    "SaveUserPreference",
    "ArchiveLearningItem",
    "UpdateLearningItem",
    "ListLearningItems",
    "ListCollectedWordTexts",
    "GetReviewQueue",
    "GetReviewDayPlan",
    "ListReviewDayPlans",
    "SaveReviewDayPlan",
    "SubmitMakeupReview",
    "GetReservedReviewItemIds",
    "GetMakeupStudyQueue",
    "GetStudyQueue",
    "GetTodayReviewSummary",
    "GetReviewDashboard",
    "PreviewReviewIntervals",
    "SubmitReview",
    "ImportLearningResourceDirectory",
    "ListSources",
    "RemoveSource",
    "GetTodaySourceSummary",
    "GetSource",
    "ListSubtitleCues",
    "ListPronunciationAttempts",
    "SavePlaybackProgress",
    "SavePronunciationAttempt",
    "ListPendingManagedAssetUploads",
    "ListPendingRecordingUploads",
    "GetRecordingAssetRestore",
    "MarkManagedAssetManifestPublished",
    "ListPendingManagedAssetRestores",
    "EnsureManagedAssetRestoreCapacity",
    "IngestVerifiedManagedAsset",
    "CreateSyncWorkspace",
    "UnlockSyncWorkspace",
    "RestoreSyncWorkspace",
    "LockSyncWorkspace",
    "DeriveAssetOpaqueObjectId",
    "SealAssetObject",
    "OpenAssetObject",
    "PrepareSyncSegment",
    "ListSyncUploadCandidates",
    "ConfirmSyncUpload",
    "ListKnownRemoteSyncSegments",
    "IngestSyncEnvelope",
    "RetrySyncGaps",
    "ListPendingSyncEventBatches",
    "MarkSyncEventBatchApplied",
    "ApplyPendingSyncDomainEvents",
    "ListSyncConflicts",
    "GetSyncStatus",
    "Close",
};
}  // namespace

std::string_view command_name(CommandKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < kNames.size() ? kNames[index] : std::string_view("Unknown");
}

size_t lane_capacity(LaneId lane) {
  switch (lane) {
    case LaneId::Foreground:
      return 64;
    case LaneId::Index:
      return 1;
    case LaneId::Resources:
      return 8;
    case LaneId::Diagnostics:
      return 4;
    case LaneId::VideoExamples:
      return 2;
  }
  return 1;
}

std::string_view lane_thread_name(LaneId lane) {
  switch (lane) {
    case LaneId::Foreground:
      return "korvale-workspace";
    case LaneId::Index:
      return "korvale-index";
    case LaneId::Resources:
      return "korvale-resources";
    case LaneId::Diagnostics:
      return "korvale-diagnostics";
    case LaneId::VideoExamples:
      return "korvale-video-examples";
  }
  return "korvale-workspace";
}

LaneId lane_of(CommandKind kind) {
  switch (kind) {
    case CommandKind::BuildDictionarySearchIndexChunk:
      return LaneId::Index;
    case CommandKind::LookupDictionaryResource:
      return LaneId::Resources;
    case CommandKind::ListDictionaryResourceDiagnostics:
      return LaneId::Diagnostics;
    case CommandKind::IndexVideoExampleChunk:
    case CommandKind::ListVideoStudyExamples:
      return LaneId::VideoExamples;
    default:
      return LaneId::Foreground;
  }
}

}  // namespace korvale::workspace
