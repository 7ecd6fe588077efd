// The reason codes that received events are stored with. They are machine texts shared with every
// device and with the application, so they are spelt once, here.
#pragma once

#include <string_view>

namespace korvale::sync::domain::reason {

// Registration and precheck.
inline constexpr std::string_view kNotAttempted = "NOT_ATTEMPTED";
inline constexpr std::string_view kPayloadTooLarge = "PAYLOAD_TOO_LARGE";
inline constexpr std::string_view kMalformedPayloadJson = "MALFORMED_PAYLOAD_JSON";
inline constexpr std::string_view kEventTimestampOutOfRange = "EVENT_TIMESTAMP_OUT_OF_RANGE";
inline constexpr std::string_view kInvalidLogicalOperationId = "INVALID_LOGICAL_OPERATION_ID";
inline constexpr std::string_view kEventIdCollision = "EVENT_ID_COLLISION";
inline constexpr std::string_view kLogicalOperationCollision = "LOGICAL_OPERATION_COLLISION";

// The gate.
inline constexpr std::string_view kUnknownEventType = "UNKNOWN_EVENT_TYPE";
inline constexpr std::string_view kInvalidSchemaVersion = "INVALID_SCHEMA_VERSION";
inline constexpr std::string_view kUnknownSchemaVersion = "UNKNOWN_SCHEMA_VERSION";
inline constexpr std::string_view kLegacyReviewV1 = "LEGACY_REVIEW_V1_UNSUPPORTED";
inline constexpr std::string_view kLegacyPronunciationV1 = "LEGACY_PRONUNCIATION_V1";
inline constexpr std::string_view kMalformedPronunciationV1 = "MALFORMED_PRONUNCIATION_V1";
inline constexpr std::string_view kLegacyResourceImportV1 = "LEGACY_RESOURCE_IMPORT_V1";
inline constexpr std::string_view kMalformedResourceImportV1 = "MALFORMED_RESOURCE_IMPORT_V1";

// The apply frame.
inline constexpr std::string_view kAggregateDirty = "AGGREGATE_DIRTY";
inline constexpr std::string_view kLogicalOperationAlreadyApplied =
    "LOGICAL_OPERATION_ALREADY_APPLIED";
inline constexpr std::string_view kLogicalOperationPending = "LOGICAL_OPERATION_PENDING";
inline constexpr std::string_view kLogicalOperationQuarantined = "LOGICAL_OPERATION_QUARANTINED";
inline constexpr std::string_view kLogicalOperationUnsupported = "LOGICAL_OPERATION_UNSUPPORTED";

// Shared by several appliers.
inline constexpr std::string_view kSchemaVersionMismatch = "SCHEMA_VERSION_MISMATCH";
inline constexpr std::string_view kFsrsReplayFailed = "FSRS_REPLAY_FAILED";
inline constexpr std::string_view kLearningItemMissing = "LEARNING_ITEM_MISSING";
inline constexpr std::string_view kAssetContentHashCollision = "ASSET_CONTENT_HASH_COLLISION";
inline constexpr std::string_view kUserRemovedRecording = "USER_REMOVED_RECORDING";
inline constexpr std::string_view kSupersededByLocalRevision = "SUPERSEDED_BY_LOCAL_REVISION";

// Learning items.
inline constexpr std::string_view kMalformedLearningItemV1 = "MALFORMED_LEARNING_ITEM_V1";
inline constexpr std::string_view kMalformedLearningItemV2 = "MALFORMED_LEARNING_ITEM_V2";
inline constexpr std::string_view kMalformedLearningItemV3 = "MALFORMED_LEARNING_ITEM_V3";
inline constexpr std::string_view kLearningItemEnvelopeMismatch = "LEARNING_ITEM_ENVELOPE_MISMATCH";
inline constexpr std::string_view kInvalidLearningItemSnapshot = "INVALID_LEARNING_ITEM_SNAPSHOT";
inline constexpr std::string_view kInvalidLearningItemMetadata = "INVALID_LEARNING_ITEM_METADATA";
inline constexpr std::string_view kCollectionLimitExceeded =
    "LEARNING_ITEM_COLLECTION_LIMIT_EXCEEDED";
inline constexpr std::string_view kInvalidOccurrence = "INVALID_OCCURRENCE";
inline constexpr std::string_view kInvalidTag = "INVALID_TAG";
inline constexpr std::string_view kInvalidReviewCard = "INVALID_REVIEW_CARD";
inline constexpr std::string_view kInvalidStudyExample = "INVALID_STUDY_EXAMPLE";
inline constexpr std::string_view kInvalidLearningEvidence = "INVALID_LEARNING_EVIDENCE";
inline constexpr std::string_view kInvalidLearningCheckpoint = "INVALID_LEARNING_CHECKPOINT";
inline constexpr std::string_view kLearningItemIdentityCollision =
    "LEARNING_ITEM_IDENTITY_COLLISION";
inline constexpr std::string_view kMalformedLearningItemArchivedV1 =
    "MALFORMED_LEARNING_ITEM_ARCHIVED_V1";
inline constexpr std::string_view kInvalidLearningItemArchivedV1 =
    "INVALID_LEARNING_ITEM_ARCHIVED_V1";
inline constexpr std::string_view kStaleLearningCheckpoint = "STALE_LEARNING_CHECKPOINT";
inline constexpr std::string_view kLearningItemAlreadyArchived = "LEARNING_ITEM_ALREADY_ARCHIVED";

// Reviews.
inline constexpr std::string_view kMalformedReviewV2 = "MALFORMED_REVIEW_V2";
inline constexpr std::string_view kReviewEnvelopeMismatch = "REVIEW_ENVELOPE_MISMATCH";
inline constexpr std::string_view kInvalidReviewEvent = "INVALID_REVIEW_EVENT";
inline constexpr std::string_view kReviewCardMissing = "REVIEW_CARD_MISSING";
inline constexpr std::string_view kReviewEventIdCollision = "REVIEW_EVENT_ID_COLLISION";

// Preferences and playback.
inline constexpr std::string_view kMalformedUserPreferenceV1 = "MALFORMED_USER_PREFERENCE_V1";
inline constexpr std::string_view kMalformedReviewPreferencesV1 = "MALFORMED_REVIEW_PREFERENCES_V1";
inline constexpr std::string_view kMalformedPlaybackProgressV1 = "MALFORMED_PLAYBACK_PROGRESS_V1";
inline constexpr std::string_view kInvalidUserPreference = "INVALID_USER_PREFERENCE";
inline constexpr std::string_view kInvalidReviewPreferences = "INVALID_REVIEW_PREFERENCES";
inline constexpr std::string_view kInvalidPlaybackProgress = "INVALID_PLAYBACK_PROGRESS";
inline constexpr std::string_view kStaleUserPreference = "STALE_USER_PREFERENCE";
inline constexpr std::string_view kStaleReviewPreferences = "STALE_REVIEW_PREFERENCES";
inline constexpr std::string_view kLwwOlderEvent = "LWW_OLDER_EVENT";
inline constexpr std::string_view kSourceMissing = "SOURCE_MISSING";
inline constexpr std::string_view kRecordingResolutionDependencyMissing =
    "RECORDING_RESOLUTION_DEPENDENCY_MISSING";
inline constexpr std::string_view kInvalidRecordingPolicy = "INVALID_RECORDING_POLICY";
inline constexpr std::string_view kInvalidExampleSourcePolicy = "INVALID_EXAMPLE_SOURCE_POLICY";

// Resource imports.
inline constexpr std::string_view kMalformedResourceImportV2 = "MALFORMED_RESOURCE_IMPORT_V2";
inline constexpr std::string_view kInvalidResourceImportV2 = "INVALID_RESOURCE_IMPORT_V2";
inline constexpr std::string_view kInvalidResourceSourceV2 = "INVALID_RESOURCE_SOURCE_V2";
inline constexpr std::string_view kInvalidResourceSubtitleV2 = "INVALID_RESOURCE_SUBTITLE_V2";
inline constexpr std::string_view kSourceIdCollision = "SOURCE_ID_COLLISION";
inline constexpr std::string_view kSubtitleTrackIdCollision = "SUBTITLE_TRACK_ID_COLLISION";

// Pronunciation attempts.
inline constexpr std::string_view kMalformedPronunciationV2 = "MALFORMED_PRONUNCIATION_V2";
inline constexpr std::string_view kInvalidPronunciationV2 = "INVALID_PRONUNCIATION_V2";
inline constexpr std::string_view kPronunciationSourceMissing = "PRONUNCIATION_SOURCE_MISSING";
inline constexpr std::string_view kPronunciationTrackMissing = "PRONUNCIATION_TRACK_MISSING";
inline constexpr std::string_view kPronunciationAnchorConflict = "PRONUNCIATION_ANCHOR_CONFLICT";
inline constexpr std::string_view kPronunciationCueMissing = "PRONUNCIATION_CUE_MISSING";
inline constexpr std::string_view kPronunciationAttemptIdCollision =
    "PRONUNCIATION_ATTEMPT_ID_COLLISION";
inline constexpr std::string_view kPronunciationAssetBindingConflict =
    "PRONUNCIATION_ASSET_BINDING_CONFLICT";
inline constexpr std::string_view kInvalidPronunciationAssetManifest =
    "INVALID_PRONUNCIATION_ASSET_MANIFEST";
inline constexpr std::string_view kPronunciationAssetManifestConflict =
    "PRONUNCIATION_ASSET_MANIFEST_CONFLICT";
inline constexpr std::string_view kPronunciationAlreadyApplied = "PRONUNCIATION_ALREADY_APPLIED";
inline constexpr std::string_view kPronunciationLocalImportPending =
    "PRONUNCIATION_LOCAL_IMPORT_PENDING";

// Asset manifests.
inline constexpr std::string_view kMalformedAssetManifestV1 = "MALFORMED_ASSET_MANIFEST_V1";
inline constexpr std::string_view kInvalidAssetManifestV1 = "INVALID_ASSET_MANIFEST_V1";
inline constexpr std::string_view kAssetAssociationMissing = "ASSET_ASSOCIATION_MISSING";
inline constexpr std::string_view kAssetBindingConflict = "ASSET_BINDING_CONFLICT";
inline constexpr std::string_view kAssetManifestConflict = "ASSET_MANIFEST_CONFLICT";
inline constexpr std::string_view kAssetManifestAlreadyApplied = "ASSET_MANIFEST_ALREADY_APPLIED";

// The outcomes that name an identity clash: their aggregates are marked for repair.
bool is_collision_reason(std::string_view code);

}  // namespace korvale::sync::domain::reason
