// The library module: learning resources (sources, subtitles, playback progress), pronunciation
// attempts, managed assets and local video examples. Their records are not declared yet; the
// calls hold their ids.
#pragma once

#include "wire/call.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge::calls {

using EnsureManagedAssetRestoreCapacity =
    Reserved<"ensure_managed_asset_restore_capacity", "library", kHandle>;
using GetRecordingAssetRestore = Reserved<"get_recording_asset_restore", "library", kHandle>;
using GetSource = Reserved<"get_source", "library", kHandle>;
using GetTodaySourceSummary = Reserved<"get_today_source_summary", "library", kHandle>;
using ImportLearningResourceDirectory =
    Reserved<"import_learning_resource_directory", "library", kHandle>;
using IndexVideoExampleChunk = Reserved<"index_video_example_chunk", "library", kHandle>;
using IngestVerifiedAsset = Reserved<"ingest_verified_asset", "library", kHandle>;
using ListPendingAssetRestores = Reserved<"list_pending_asset_restores", "library", kHandle>;
using ListPendingAssetUploads = Reserved<"list_pending_asset_uploads", "library", kHandle>;
using ListPendingRecordingUploads = Reserved<"list_pending_recording_uploads", "library", kHandle>;
using ListPronunciationAttempts = Reserved<"list_pronunciation_attempts", "library", kHandle>;
using ListSources = Reserved<"list_sources", "library", kHandle>;
using ListSubtitleCues = Reserved<"list_subtitle_cues", "library", kHandle>;
using ListVideoStudyExamples = Reserved<"list_video_study_examples", "library", kHandle>;
using MarkAssetManifestPublished = Reserved<"mark_asset_manifest_published", "library", kHandle>;
using RemoveSource = Reserved<"remove_source", "library", kHandle>;
using SavePlaybackProgress = Reserved<"save_playback_progress", "library", kHandle>;
using SavePronunciationAttempt = Reserved<"save_pronunciation_attempt", "library", kHandle>;

using LibraryCalls =
    CallList<EnsureManagedAssetRestoreCapacity, GetRecordingAssetRestore, GetSource,
             GetTodaySourceSummary, ImportLearningResourceDirectory, IndexVideoExampleChunk,
             IngestVerifiedAsset, ListPendingAssetRestores, ListPendingAssetUploads,
             ListPendingRecordingUploads, ListPronunciationAttempts, ListSources, ListSubtitleCues,
             ListVideoStudyExamples, MarkAssetManifestPublished, RemoveSource, SavePlaybackProgress,
             SavePronunciationAttempt>;

}  // namespace korvale::bridge::calls
