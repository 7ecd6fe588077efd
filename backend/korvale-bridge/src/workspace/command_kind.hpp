// The workspace's commands by name, and the lane each one travels on.
//
// Every request of the call interface that reaches a store becomes one command. The kind names the
// command in the slow-command log and decides its lane; the command itself (its request, its reply
// channel and the arm that serves it) is a Command (command.hpp). Adding a command means adding its
// kind here only if it is new, then its Command type and its request method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvale::workspace {

enum class CommandKind : uint8_t {
  IndexVideoExampleChunk,
  ListVideoStudyExamples,
  SampleKnownWords,
  GetLearningItemStateCounts,
  ListWordbookEntries,
  FindWordbookItem,
  EnsureWordbookWords,
  SetWordbookScope,
  Inspect,
  Import,
  RebindDictionarySources,
  Lookup,
  ListDictionaryGroups,
  UpsertDictionaryGroup,
  RemoveDictionaryGroup,
  LookupDictionaryGroup,
  SuggestDictionaryGroupHeadwords,
  SearchDictionaryGroupFullText,
  ResolveDictionaryQuery,
  ListDictionarySearchIndexStates,
  BuildDictionarySearchIndexChunk,
  PauseDictionarySearchIndex,
  ResetDictionarySearchIndex,
  SearchDictionaryFullText,
  SuggestDictionaryHeadwords,
  LookupDictionaryResource,
  ListDictionaryResourceDiagnostics,
  ListDictionaries,
  ReorderDictionaries,
  SetDictionaryEnabled,
  RemoveDictionary,
  CollectLearningItem,
  ImportLearningItemsBatch,
  GetReviewPreferences,
  SaveReviewPreferences,
  ListUserPreferences,
  ListUserPreferencesPage,
  SaveUserPreference,
  ArchiveLearningItem,
  UpdateLearningItem,
  ListLearningItems,
  ListCollectedWordTexts,
  GetReviewQueue,
  GetReviewDayPlan,
  ListReviewDayPlans,
  SaveReviewDayPlan,
  SubmitMakeupReview,
  GetReservedReviewItemIds,
  GetMakeupStudyQueue,
  GetStudyQueue,
  GetTodayReviewSummary,
  GetReviewDashboard,
  PreviewReviewIntervals,
  SubmitReview,
  ImportLearningResourceDirectory,
  ListSources,
  RemoveSource,
  GetTodaySourceSummary,
  GetSource,
  ListSubtitleCues,
  ListPronunciationAttempts,
  SavePlaybackProgress,
  SavePronunciationAttempt,
  ListPendingManagedAssetUploads,
  ListPendingRecordingUploads,
  GetRecordingAssetRestore,
  MarkManagedAssetManifestPublished,
  ListPendingManagedAssetRestores,
  EnsureManagedAssetRestoreCapacity,
  IngestVerifiedManagedAsset,
  CreateSyncWorkspace,
  UnlockSyncWorkspace,
  RestoreSyncWorkspace,
  LockSyncWorkspace,
  DeriveAssetOpaqueObjectId,
  SealAssetObject,
  OpenAssetObject,
  PrepareSyncSegment,
  ListSyncUploadCandidates,
  ConfirmSyncUpload,
  ListKnownRemoteSyncSegments,
  IngestSyncEnvelope,
  RetrySyncGaps,
  ListPendingSyncEventBatches,
  MarkSyncEventBatchApplied,
  ApplyPendingSyncDomainEvents,
  ListSyncConflicts,
  GetSyncStatus,
  Close,
};

inline constexpr size_t kCommandKindCount = 89;

// The variant name, as the slow-command log writes it.
std::string_view command_name(CommandKind kind);

// The five lanes: bounded queues of commands, each served by one thread.
enum class LaneId : uint8_t { Foreground, Index, Resources, Diagnostics, VideoExamples };

inline constexpr size_t kLaneCount = 5;
// Capacities 64, 1, 8, 4 and 2.
size_t lane_capacity(LaneId lane);
// The serving thread's name: "korvale-workspace", "korvale-index", ...
std::string_view lane_thread_name(LaneId lane);

// The lane a command belongs on when the workspace has all five. Five commands have a lane of their
// own; every other command, Close included, goes to the foreground lane.
LaneId lane_of(CommandKind kind);

}  // namespace korvale::workspace
