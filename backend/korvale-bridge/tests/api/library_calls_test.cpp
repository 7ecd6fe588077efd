// The library's calls through the exports, on a workspace whose database, managed store and the
// user's media folder lie in a temp folder: folder import, sources and cue pages, playback
// progress, pronunciation attempts, the managed-asset upload and restore side, and video examples.
// Requests are the call interface's records written by the wire library, as the application
// writes them; a few replies are also checked byte by byte against the wire tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "wire/codec.hpp"
#include "wire/library.hpp"
#include "workspace_fixture.hpp"

namespace korvale::bridge::testing {
namespace {

namespace fs = std::filesystem;

template <class T>
WireBytes encoded(const T& value) {
  wire::Writer writer;
  wire::encode(writer, value);
  WireBytes bytes;
  bytes.raw(writer.data(), writer.size());
  return bytes;
}

template <class... T>
WireBytes arguments(const T&... values) {
  WireBytes bytes;
  (bytes.append(encoded(values)), ...);
  return bytes;
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string srt(std::string_view word, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += std::to_string(i) + "\n00:00:0" + std::to_string(i) + ",000 --> 00:00:0" +
            std::to_string(i) + ",800\n" + std::string(word) + " " + std::to_string(i) + "\n\n";
  }
  return text;
}

class LibraryCalls : public OpenWorkspace {
 protected:
  // The reply value of a call that must succeed, decoded as the application decodes it.
  template <class T>
  T must_answer(int32_t function_id, const WireBytes& request) {
    const auto reply = call_on(handle_, function_id, request);
    if (reply.empty() || reply[0] != 0) {
      WireCursor cursor(reply);
      cursor.u8();
      const auto error = read_api_error(cursor);
      ADD_FAILURE() << "function " << function_id << ": " << error.code << " " << error.message
                    << " " << error.details;
      return T{};
    }
    wire::Reader reader(reply.data() + 1, reply.size() - 1);
    T value = wire::decode<T>(reader);
    EXPECT_EQ(reader.remaining(), 0u) << "function " << function_id;
    return value;
  }

  ApiErrorReply refused_with(int32_t function_id, const WireBytes& request,
                             const std::string& message) {
    auto error = refused(function_id, request);
    EXPECT_EQ(error.message, message) << "function " << function_id << " " << error.details;
    return error;
  }

  LearningResourceImportReportDto import(const fs::path& root,
                                         std::string request_id = new_request_id()) {
    return must_answer<LearningResourceImportReportDto>(
        fn::kImportLearningResourceDirectory,
        arguments(ImportLearningResourceDirectoryRequestDto{std::nullopt, std::move(request_id),
                                                            root.string(), kNowMs}));
  }

  // Imports lesson.mp4 with an English subtitle of `cues` cues; returns the source.
  SourceDto import_lesson(int cues = 3) {
    write_file(media_ / "lesson.mp4", "lesson video");
    write_file(media_ / "lesson.en.srt", srt("Sentence", cues));
    const auto report = import(media_);
    EXPECT_EQ(report.sources.size(), 1u);
    if (report.sources.empty()) return {};
    return must_answer<SourceDto>(fn::kGetSource, arguments(report.sources[0].sourceId));
  }

  PronunciationAttemptDto save_attempt(const std::string& source_id, std::string bytes,
                                       std::optional<std::string> scores = "{}") {
    const fs::path take = media_ / ("take-" + std::to_string(++takes_) + ".wav");
    write_file(take, bytes);
    return must_answer<PronunciationAttemptDto>(fn::kSavePronunciationAttempt,
                                                arguments(SavePronunciationAttemptRequestDto{
                                                    .clientRequestId = new_request_id(),
                                                    .sourceId = source_id,
                                                    .recordingPath = take.string(),
                                                    .durationMs = 900,
                                                    .scores = std::move(scores),
                                                    .createdAtMs = kNowMs + takes_,
                                                }));
  }

  const fs::path media_ = dir_.path() / "Media";
  int takes_ = 0;
};

TEST_F(LibraryCalls, AnEmptyLibraryAnswersEmptyPagesAndSummaries) {
  // Action 0, no sources (count 0), no cursor (presence 0).
  EXPECT_EQ(call_on(handle_, fn::kListSources, WireBytes().absent().u32(100).absent()),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(call_on(handle_, fn::kGetTodaySourceSummary, WireBytes()),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(call_on(handle_, fn::kListPendingRecordingUploads, WireBytes().u32(1)),
            (std::vector<uint8_t>{0, 0, 0, 0, 0}));
  // Nothing to index: complete, 0 cues; no example for any word.
  EXPECT_EQ(call_on(handle_, fn::kIndexVideoExampleChunk, WireBytes().absent().u32(16)),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(call_on(handle_, fn::kListVideoStudyExamples, WireBytes().text("river").u32(12)),
            (std::vector<uint8_t>{0, 0, 0, 0, 0}));
}

TEST_F(LibraryCalls, AnImportedFolderIsListedPagedReplayedAndRemoved) {
  write_file(media_ / "Unit1/lesson.mp4", "lesson video");
  write_file(media_ / "Unit1/lesson.en.srt", srt("Hello", 3));
  write_file(media_ / "Unit1/orphan.srt", srt("Alone", 1));
  write_file(media_ / "Unit2/talk.mp3", "talk audio");
  const std::string request_id = new_request_id();
  const auto report = import(media_, request_id);
  ASSERT_EQ(report.sources.size(), 2u);
  EXPECT_EQ(report.orphanSubtitleCount, 1u);
  EXPECT_EQ(report.importedAtMs, kNowMs);
  EXPECT_EQ(import(media_, request_id), report) << "the same request answers the stored report";

  const auto page =
      must_answer<SourcePageDto>(fn::kListSources, arguments(SourceQueryDto{std::nullopt, 1, {}}));
  ASSERT_EQ(page.sources.size(), 1u);
  ASSERT_TRUE(page.nextCursor);
  const auto rest = must_answer<SourcePageDto>(
      fn::kListSources, arguments(SourceQueryDto{std::nullopt, 1, page.nextCursor}));
  ASSERT_EQ(rest.sources.size(), 1u);
  EXPECT_FALSE(rest.nextCursor);
  EXPECT_NE(rest.sources[0].id, page.sources[0].id);

  const auto videos = must_answer<SourcePageDto>(
      fn::kListSources, arguments(SourceQueryDto{MediaKindDto::video, 100, {}}));
  ASSERT_EQ(videos.sources.size(), 1u);
  const SourceDto& lesson = videos.sources[0];
  EXPECT_EQ(lesson.title, "lesson");
  EXPECT_EQ(lesson.mediaPath, fs::canonical(media_ / "Unit1/lesson.mp4").string());
  EXPECT_EQ(lesson.fileSizeBytes, 12u);
  EXPECT_EQ(lesson.localAvailability, LocalAssetAvailabilityDto::available);
  EXPECT_FALSE(lesson.progress);
  ASSERT_EQ(lesson.subtitleTracks.size(), 1u);
  EXPECT_EQ(lesson.subtitleTracks[0].languageTag, "en");
  EXPECT_EQ(lesson.subtitleTracks[0].cueCount, 3u);
  EXPECT_EQ(lesson.subtitleTracks[0].format, SubtitleFormatDto::srt);
  EXPECT_EQ(must_answer<SourceDto>(fn::kGetSource, arguments(lesson.id)), lesson);

  const auto summary = must_answer<TodaySourceSummaryDto>(fn::kGetTodaySourceSummary, WireBytes());
  EXPECT_EQ(summary.sourceCount, 2u);
  EXPECT_EQ(summary.recentSources.size(), 2u);

  const std::string track = lesson.subtitleTracks[0].id;
  const auto cues = must_answer<SubtitleCuePageDto>(fn::kListSubtitleCues,
                                                    arguments(SubtitleCueQueryDto{track, 2, {}}));
  ASSERT_EQ(cues.cues.size(), 2u);
  EXPECT_EQ(cues.cues[0], (SubtitleCueDto{1, 1000, 1800, "Hello 1"}));
  ASSERT_TRUE(cues.nextCursor);
  const auto last = must_answer<SubtitleCuePageDto>(
      fn::kListSubtitleCues, arguments(SubtitleCueQueryDto{track, 2, cues.nextCursor}));
  ASSERT_EQ(last.cues.size(), 1u);
  EXPECT_EQ(last.cues[0].ordinal, 3u);
  EXPECT_FALSE(last.nextCursor);

  // remove_source answers the action byte alone; the user's files stay.
  EXPECT_EQ(call_on(handle_, fn::kRemoveSource, arguments(lesson.id)), (std::vector<uint8_t>{0}));
  const auto gone = refused_with(fn::kGetSource, arguments(lesson.id), "找不到指定的学习资源");
  EXPECT_NE(gone.details.find(R"("reason":"ENTITY_NOT_FOUND")"), std::string::npos);
  EXPECT_TRUE(fs::exists(media_ / "Unit1/lesson.mp4"));
  refused_with(fn::kListSubtitleCues, arguments(SubtitleCueQueryDto{track, 2, {}}),
               "找不到指定的学习资源");
}

TEST_F(LibraryCalls, RequestsTheStoreRefuses) {
  const auto lesson = import_lesson();
  const InvalidCall cases[] = {
      {"page size 0", fn::kListSources, arguments(SourceQueryDto{std::nullopt, 0, {}}),
       "分页大小必须在 1 到 100 之间", "pageSize"},
      {"cue page 101", fn::kListSubtitleCues,
       arguments(SubtitleCueQueryDto{lesson.subtitleTracks.at(0).id, 101, {}}),
       "分页大小必须在 1 到 100 之间", "pageSize"},
      {"unreadable cursor", fn::kListSources,
       arguments(SourceQueryDto{std::nullopt, 10, "not a cursor"}), "学习资源分页游标无效",
       "cursor"},
      {"source id", fn::kRemoveSource, arguments(std::string("nope")), "必须是 UUID", "sourceId"},
      {"upload limit 0", fn::kListPendingAssetUploads, WireBytes().u32(0),
       "资产分页大小必须在 1 到 1000 之间", "limit"},
      {"restore limit 1001", fn::kListPendingAssetRestores, WireBytes().u32(1001),
       "资产分页大小必须在 1 到 1000 之间", "limit"},
      {"import id v4", fn::kImportLearningResourceDirectory,
       arguments(ImportLearningResourceDirectoryRequestDto{
           std::nullopt, "0f8fad5b-d9cb-469f-a165-70867728950e", media_.string(), kNowMs}),
       "必须是 UUIDv7", "clientRequestId"},
  };
  for (const auto& c : cases) expect_invalid(c);

  // Video-example arguments are refused with empty details.
  for (const auto& [function, request, message] :
       {std::tuple{fn::kIndexVideoExampleChunk, WireBytes().absent().u32(17),
                   "视频例句索引参数无效"},
        std::tuple{fn::kListVideoStudyExamples, WireBytes().text("river").u32(25),
                   "视频例句查询参数无效"}}) {
    const auto error = refused_with(function, request, message);
    EXPECT_EQ(error.code, "INVALID_ARGUMENT");
    EXPECT_EQ(error.details, "{}");
  }

  // Enumeration indexes beyond the wire tables fail decoding; nothing is read.
  const auto starts_with = [](const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
  };
  EXPECT_TRUE(starts_with(faulted(fn::kListSources, WireBytes().u8(1).i32(2).u32(10).absent()),
                          "internal error: entered unreachable code: Invalid variant for "
                          "MediaKindDto: 2"));
  const auto binding = WireBytes()
                           .text("recording:x")
                           .u64(1)
                           .i32(4)
                           .text("echo.wav")
                           .absent()
                           .i64(0)
                           .text(std::string(64, 'a'))
                           .u64(1)
                           .absent()
                           .absent()
                           .absent()
                           .absent();
  EXPECT_TRUE(starts_with(
      faulted(fn::kIngestVerifiedAsset, WireBytes().append(binding).text("x").i64(1)),
      "internal error: entered unreachable code: Invalid variant for ManagedAssetKindDto: 4"));
}

TEST_F(LibraryCalls, ProgressRevisionsReplaysAndConflicts) {
  const auto lesson = import_lesson();
  const auto save = [&](std::string request_id, uint64_t expected, uint64_t position) {
    return arguments(SavePlaybackProgressRequestDto{std::move(request_id), lesson.id, expected,
                                                    position, 60'000, false, kNowMs});
  };
  const std::string first_id = new_request_id();
  const auto first =
      must_answer<PlaybackProgressDto>(fn::kSavePlaybackProgress, save(first_id, 0, 1000));
  EXPECT_EQ(first.revision, 1u);
  EXPECT_EQ(first.positionMs, 1000u);
  EXPECT_EQ(must_answer<PlaybackProgressDto>(fn::kSavePlaybackProgress, save(first_id, 0, 1000)),
            first)
      << "a repeated save answers the stored result";
  const auto second =
      must_answer<PlaybackProgressDto>(fn::kSavePlaybackProgress, save(new_request_id(), 1, 2000));
  EXPECT_EQ(second.revision, 2u);
  EXPECT_GT(second.updatedAtMs, first.updatedAtMs);

  const auto stale = refused_with(fn::kSavePlaybackProgress, save(new_request_id(), 1, 3000),
                                  "数据已在其他操作中更新");
  EXPECT_NE(stale.details.find(R"("reason":"REVISION_CONFLICT")"), std::string::npos);
  EXPECT_EQ(must_answer<SourceDto>(fn::kGetSource, arguments(lesson.id)).progress, second);

  // Without a known length, the presence byte 0 is followed directly by the completion flag.
  const auto no_length = WireBytes()
                             .text(new_request_id())
                             .text(lesson.id)
                             .u64(2)
                             .u64(2500)
                             .absent()
                             .boolean(true)
                             .i64(kNowMs);
  const auto done = must_answer<PlaybackProgressDto>(fn::kSavePlaybackProgress, no_length);
  EXPECT_EQ(done.revision, 3u);
  EXPECT_TRUE(done.isCompleted);
  EXPECT_FALSE(done.durationMs);
}

TEST_F(LibraryCalls, AttemptScoresMustBeOneJsonValue) {
  const auto lesson = import_lesson();
  const auto request = [&](std::string request_id, std::optional<std::string> scores) {
    write_file(media_ / "take.wav", "RIFF take");
    return arguments(SavePronunciationAttemptRequestDto{
        .clientRequestId = std::move(request_id),
        .sourceId = lesson.id,
        .subtitleTrackId = lesson.subtitleTracks.at(0).id,
        .cueOrdinal = 2,
        .recordingPath = (media_ / "take.wav").string(),
        .durationMs = 900,
        .scores = std::move(scores),
        .createdAtMs = kNowMs,
    });
  };
  const std::string retried = new_request_id();
  for (const char* bad : {"", "{\"a\":", "{} x", "nul"}) {
    const auto error =
        refused_with(fn::kSavePronunciationAttempt, request(retried, bad), "跟读评分 JSON 无效");
    EXPECT_EQ(error.code, "INVALID_ARGUMENT") << bad;
    EXPECT_EQ(error.details, R"({"field":"scoresJson"})") << bad;
    EXPECT_FALSE(error.retryable);
  }
  EXPECT_EQ(call_on(handle_, fn::kListPronunciationAttempts,
                    arguments(lesson.id, std::optional<std::string>())),
            (std::vector<uint8_t>{0, 0, 0, 0, 0}))
      << "a refused attempt stores nothing";

  // The same request id with a corrected text is stored as a first attempt; scores come back
  // compact with their keys in byte order.
  const auto saved = must_answer<PronunciationAttemptDto>(
      fn::kSavePronunciationAttempt, request(retried, " {\"z\": 1, \"a\": [true, null]}\n"));
  EXPECT_EQ(saved.scores, R"({"a":[true,null],"z":1})");
  EXPECT_EQ(saved.recordingRevision, 1u);
  EXPECT_EQ(saved.recordingSizeBytes, 9u);
  EXPECT_EQ(saved.localAvailability, LocalAssetAvailabilityDto::available);

  const auto null_scores = must_answer<PronunciationAttemptDto>(fn::kSavePronunciationAttempt,
                                                                request(new_request_id(), "null"));
  EXPECT_EQ(null_scores.recordingRevision, 2u) << "the same cue counts on";
  const auto without = save_attempt(lesson.id, "RIFF bare", std::nullopt);
  EXPECT_FALSE(without.scores);

  const auto on_track = must_answer<std::vector<PronunciationAttemptDto>>(
      fn::kListPronunciationAttempts,
      arguments(lesson.id, std::optional(lesson.subtitleTracks.at(0).id)));
  ASSERT_EQ(on_track.size(), 1u) << "the latest attempt of each cue";
  EXPECT_EQ(on_track[0].id, null_scores.id);
  EXPECT_EQ(on_track[0].scores, "null");
  const auto all = must_answer<std::vector<PronunciationAttemptDto>>(
      fn::kListPronunciationAttempts, arguments(lesson.id, std::optional<std::string>()));
  EXPECT_EQ(all.size(), 2u);
}

TEST_F(LibraryCalls, ARecordingIsUploadedPublishedAndOfferedForRestore) {
  const auto lesson = import_lesson();
  const auto attempt = save_attempt(lesson.id, "RIFF one");

  // Not yet published: no restore (action 0, presence 0).
  EXPECT_EQ(call_on(handle_, fn::kGetRecordingAssetRestore, arguments(attempt.id)),
            (std::vector<uint8_t>{0, 0}));

  const auto pending = must_answer<std::vector<PendingManagedAssetUploadDto>>(
      fn::kListPendingRecordingUploads, WireBytes().u32(1));
  ASSERT_EQ(pending.size(), 1u);
  const auto& binding = pending[0].binding;
  EXPECT_EQ(binding.assetId, "recording:" + attempt.id);
  EXPECT_EQ(binding.kind, ManagedAssetKindDto::selectedRecording);
  EXPECT_EQ(binding.displayName, "echo.wav");
  EXPECT_EQ(binding.contentHash, attempt.recordingContentHash);
  EXPECT_EQ(binding.association.pronunciationAttemptId, attempt.id);
  EXPECT_FALSE(binding.association.dictionaryId);
  EXPECT_EQ(pending[0].localPath, (dir_.path() / "managed-library" / "blobs" /
                                   binding.contentHash.substr(0, 2) / binding.contentHash)
                                      .string());

  const MarkAssetManifestPublishedRequestDto publish{
      new_request_id(), binding, AssetManifestRefDto{1, std::string(64, 'c')}, binding.createdAtMs};
  // The bool byte 1, also for the repeated request.
  EXPECT_EQ(call_on(handle_, fn::kMarkAssetManifestPublished, arguments(publish)),
            (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(call_on(handle_, fn::kMarkAssetManifestPublished, arguments(publish)),
            (std::vector<uint8_t>{0, 1}));
  EXPECT_TRUE(must_answer<std::vector<PendingManagedAssetUploadDto>>(
                  fn::kListPendingRecordingUploads, WireBytes().u32(1))
                  .empty());
  auto other = publish;
  other.clientRequestId = new_request_id();
  other.manifest.opaqueObjectId = std::string(64, 'd');
  const auto conflict = refused(fn::kMarkAssetManifestPublished, arguments(other));
  EXPECT_NE(conflict.details.find(R"("reason":"ASSET_BINDING_CONFLICT")"), std::string::npos);

  // The staging folder is the workspace's own; a verified file is installed at the blob's path.
  const fs::path staging = dir_.path() / "asset-restore-staging";
  fs::create_directories(staging);
  EXPECT_EQ(call_on(handle_, fn::kEnsureManagedAssetRestoreCapacity,
                    arguments(staging.string(), uint64_t{8})),
            (std::vector<uint8_t>{0}));
  refused_with(fn::kEnsureManagedAssetRestoreCapacity,
               arguments((dir_.path() / "missing").string(), uint64_t{8}),
               "找不到资产恢复暂存目录");
  refused_with(
      fn::kIngestVerifiedAsset,
      arguments(IngestVerifiedAssetRequestDto{binding, (staging / "x.partial").string(), -1}),
      "资产校验时间不能为负数");
  const fs::path staged = staging / (new_request_id() + ".partial");
  write_file(staged, "RIFF one");
  EXPECT_EQ(must_answer<std::string>(
                fn::kIngestVerifiedAsset,
                arguments(IngestVerifiedAssetRequestDto{binding, staged.string(), kNowMs})),
            pending[0].localPath);
  EXPECT_TRUE(must_answer<std::vector<PendingManagedAssetRestoreDto>>(fn::kListPendingAssetRestores,
                                                                      WireBytes().u32(10))
                  .empty())
      << "the recording is here";
}

}  // namespace
}  // namespace korvale::bridge::testing
