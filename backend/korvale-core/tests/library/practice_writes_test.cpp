// The user's practice: playback progress, pronunciation attempts, and removing a source with them.
#include <gtest/gtest.h>

#include "codec/json_reader.hpp"
#include "library/pronunciation_attempts.hpp"
#include "library_fixture.hpp"

namespace korvale::library::testing {
namespace {

using repository::SavePlaybackProgressRequest;
using repository::SavePronunciationAttemptRequest;

class PracticeWrites : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    media("lesson.mp4", "lesson video");
    media("lesson.srt", srt("Sentence", 3));
    auto report = import_folder(media_);
    ASSERT_TRUE(report);
    source_ = report->sources[0].sourceId;
    track_ = text("SELECT id FROM subtitle_tracks");
  }

  SavePlaybackProgressRequest progress(uint64_t expected, uint64_t position,
                                       std::optional<uint64_t> duration = 60'000,
                                       bool completed = false, std::optional<int64_t> at = {}) {
    return {ids::new_uuid_v7(),  source_, expected, position, duration, completed,
            at.value_or(now_ms_)};
  }

  SavePronunciationAttemptRequest attempt(const std::string& recording,
                                          std::optional<uint32_t> cue = 2) {
    SavePronunciationAttemptRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.sourceId = source_;
    if (cue) {
      request.subtitleTrackId = track_;
      request.cueOrdinal = cue;
    }
    request.recordingPath = recording;
    request.durationMs = 1500;
    request.transcript = "sentence two";
    request.scores = nlohmann::json{{"overall", 87.5}, {"fluency", 90}};
    request.createdAtMs = now_ms_;
    return request;
  }

  std::string source_;
  std::string track_;
};

// ---- playback progress ---------------------------------------------------------------------

TEST_F(PracticeWrites, ProgressRevisionsConflictsAndReplays) {
  auto first = library().save_playback_progress(progress(0, 1000));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->revision, 1u);
  EXPECT_EQ(first->updatedAtMs, now_ms_);

  auto stale = library().save_playback_progress(progress(0, 2000));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, "数据已在其他操作中更新");
  EXPECT_EQ(stale.error().details["reason"], "REVISION_CONFLICT");
  EXPECT_EQ(stale.error().details["expectedRevision"], 0);
  EXPECT_EQ(stale.error().details["actualRevision"], 1);

  // The device clock went back: the logical time still moves forward; completion is sticky.
  auto completed = library().save_playback_progress(progress(1, 60'000, 60'000, true, 5));
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->updatedAtMs, now_ms_ + 1);
  const auto request = progress(2, 500, std::nullopt, false);
  auto reopened = library().save_playback_progress(request);
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->isCompleted);
  EXPECT_FALSE(reopened->durationMs);
  EXPECT_EQ(reopened->revision, 3u);

  auto repeated = library().save_playback_progress(request);
  ASSERT_TRUE(repeated);
  EXPECT_EQ(*repeated, *reopened);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'SAVE_PLAYBACK_PROGRESS'"),
            3);
  const auto event = text(
      "SELECT payload_json FROM sync_outbox WHERE operation = 'SAVE_PLAYBACK_PROGRESS' ORDER BY "
      "id DESC LIMIT 1");
  EXPECT_EQ(event.find("{\"progress\":{\"durationMs\":null,\"isCompleted\":true"), 0u);
  EXPECT_EQ(text("SELECT response_json FROM sync_outbox WHERE operation = "
                 "'SAVE_PLAYBACK_PROGRESS' ORDER BY id DESC LIMIT 1")
                .find("{\"sourceId\":"),
            0u);
  EXPECT_EQ(text("SELECT winner_event_id FROM playback_progress_sync_projection"),
            text("SELECT id FROM sync_outbox WHERE operation = 'SAVE_PLAYBACK_PROGRESS' ORDER BY "
                 "id DESC LIMIT 1"));
}

TEST_F(PracticeWrites, ProgressChecks) {
  struct Case {
    const char* name;
    SavePlaybackProgressRequest request;
    const char* field;
    const char* message;
  };
  auto v4 = progress(0, 0);
  v4.clientRequestId = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const Case cases[] = {
      {"v4 id", v4, "clientRequestId", "必须是 UUIDv7"},
      {"negative time", progress(0, 0, 1, false, -1), "occurredAtMs", "进度时间不能为负数"},
      {"too far ahead", progress(0, 0, 1, false, now_ms_ + 300'001), "occurredAtMs",
       "进度时间超过本机时钟允许范围"},
      {"zero duration", progress(0, 0, 0), "durationMs", "媒体时长必须大于零"},
      {"past the end", progress(0, 11, 10), "positionMs", "播放位置不能超过媒体时长"},
  };
  for (const auto& c : cases) {
    auto refused = library().save_playback_progress(c.request);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
    EXPECT_EQ(refused.error().details["field"], c.field) << c.name;
  }
  EXPECT_TRUE(library().save_playback_progress(progress(0, 10, 10, false, now_ms_ + 300'000)));
  auto unknown = progress(0, 0);
  unknown.sourceId = ids::new_uuid_v7();
  auto missing = library().save_playback_progress(unknown);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().details["entityType"], "SOURCE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'SAVE_PLAYBACK_PROGRESS'"),
            1);
}

// ---- pronunciation attempts ---------------------------------------------------------------

TEST_F(PracticeWrites, AttemptsAreCopiedIntoTheStoreWithRevisionsPerSentence) {
  const fs::path take = media("take1.wav", "RIFF first take");
  auto first = library().save_pronunciation_attempt(attempt(take.string()));
  ASSERT_TRUE(first) << first.error().message << first.error().details.dump();
  EXPECT_EQ(first->recordingRevision, 1u);
  EXPECT_EQ(first->localAvailability, LocalAssetAvailability::Available);
  const fs::path blob =
      root_ / "blobs" / sha("RIFF first take").substr(0, 2) / sha("RIFF first take");
  EXPECT_EQ(first->recordingPath, blob.string());
  EXPECT_EQ(read_file(blob), "RIFF first take");
  EXPECT_EQ(read_file(take), "RIFF first take") << "the caller's file stays";

  auto second = library().save_pronunciation_attempt(attempt(take.string()));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->recordingRevision, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_local_locations"), 1) << "one copy per content";
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_sync_records WHERE kind = 'SELECTED_RECORDING'"), 2);

  const auto payload = [&](const std::string& id) {
    return *codec::parse_json(
        text("SELECT payload_json FROM sync_outbox WHERE aggregate_id = '" + id + "'"));
  };
  EXPECT_EQ(payload(first->id)["schemaVersion"], 2);
  EXPECT_FALSE(payload(first->id)["attempt"].contains("recordingRevision"));
  EXPECT_EQ(payload(second->id)["schemaVersion"], 3);
  EXPECT_EQ(payload(second->id)["attempt"]["recordingRevision"], 2);

  auto free_take = library().save_pronunciation_attempt(attempt(take.string(), std::nullopt));
  ASSERT_TRUE(free_take);
  EXPECT_EQ(free_take->recordingRevision, 1u);

  auto listed = library().list_pronunciation_attempts(source_, std::nullopt);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, free_take->id) << "attempts without a sentence come first";
  EXPECT_EQ((*listed)[1].id, second->id) << "only the latest of a sentence";
  EXPECT_EQ((*listed)[1].scores, (nlohmann::json{{"fluency", 90}, {"overall", 87.5}}));
  auto by_track = library().list_pronunciation_attempts(source_, track_);
  ASSERT_TRUE(by_track);
  ASSERT_EQ(by_track->size(), 1u);

  fs::remove(blob);
  auto after_loss = library().list_pronunciation_attempts(source_, track_);
  ASSERT_TRUE(after_loss);
  EXPECT_EQ((*after_loss)[0].localAvailability, LocalAssetAvailability::Unavailable);
}

TEST_F(PracticeWrites, AttemptReplaysAndConflicts) {
  const fs::path take = media("take.wav", "RIFF take");
  const auto request = attempt(take.string());
  auto first = library().save_pronunciation_attempt(request);
  ASSERT_TRUE(first);
  fs::remove(take);
  auto repeated = library().save_pronunciation_attempt(request);
  ASSERT_TRUE(repeated) << "a replay looks at no file";
  EXPECT_EQ(*repeated, *first);

  auto progress_request = progress(0, 1);
  progress_request.clientRequestId = request.clientRequestId;
  auto refused = library().save_playback_progress(progress_request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().details["existingOperation"], "SAVE_PRONUNCIATION_ATTEMPT");

  ASSERT_TRUE(db().exec("UPDATE sync_outbox SET response_json = '{}' WHERE client_request_id = '" +
                        request.clientRequestId + "'"));
  auto unreadable = library().save_pronunciation_attempt(request);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, "读取幂等响应失败");
}

TEST_F(PracticeWrites, AttemptChecks) {
  const fs::path take = media("take.wav", "RIFF take");
  fs::create_symlink(take, media_ / "link.wav");
  struct Case {
    const char* name;
    SavePronunciationAttemptRequest request;
    const char* message;
  };
  auto only_track = attempt(take.string());
  only_track.cueOrdinal.reset();
  auto blank = attempt("   ");
  auto long_text = attempt(take.string());
  long_text.transcript = std::string(65'537, 'a');
  auto unknown_cue = attempt(take.string(), 9);
  auto linked = attempt((media_ / "link.wav").string());
  auto folder = attempt(media_.string());
  auto unknown_item = attempt(take.string());
  unknown_item.learningItemId = ids::new_uuid_v7();
  const Case cases[] = {
      {"track without ordinal", only_track, "字幕轨和字幕序号必须同时提供"},
      {"blank path", blank, "录音路径不能为空"},
      {"transcript too long", long_text, "跟读文本超过允许长度"},
      {"unknown cue", unknown_cue, "找不到指定的学习资源"},
      {"a link", linked, "无法读取学习资源文件"},
      {"a folder", folder, "无法读取学习资源文件"},
      {"unknown item", unknown_item, "找不到指定的学习资源"},
  };
  for (const auto& c : cases) {
    auto refused = library().save_pronunciation_attempt(c.request);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM pronunciation_attempts"), 0);
  auto cue_error = library().save_pronunciation_attempt(unknown_cue);
  EXPECT_EQ(cue_error.error().details["entityId"], track_ + ":9");
  auto exact = attempt(take.string());
  exact.transcript = std::string(65'536, 'a');
  EXPECT_TRUE(library().save_pronunciation_attempt(exact));
}

// ---- removing a source --------------------------------------------------------------------

TEST_F(PracticeWrites, RemovalDeletesOnlyManagedCopiesNoRowNamesAnyMore) {
  const fs::path take = media("take.wav", "RIFF shared take");
  auto saved = library().save_pronunciation_attempt(attempt(take.string()));
  ASSERT_TRUE(saved);
  ASSERT_TRUE(library().save_playback_progress(progress(0, 10)));
  // Another source holds a recording of the same content: its copy must stay.
  media("other/talk.mp3", "talk");
  auto other = import_folder(media_ / "other", 2000);
  ASSERT_TRUE(other);
  auto keep = attempt(take.string(), std::nullopt);
  keep.sourceId = other->sources[0].sourceId;
  ASSERT_TRUE(library().save_pronunciation_attempt(keep));
  const fs::path blob(saved->recordingPath);

  ASSERT_TRUE(library().remove_source(source_));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_tracks"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_cues"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM playback_progress"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pronunciation_attempts"), 1);
  EXPECT_TRUE(fs::exists(blob)) << "still named by the other source's attempt";
  EXPECT_TRUE(fs::exists(media_ / "lesson.mp4")) << "the user's own files are never touched";
  EXPECT_TRUE(fs::exists(media_ / "lesson.srt"));

  ASSERT_TRUE(library().remove_source(other->sources[0].sourceId));
  EXPECT_FALSE(fs::exists(blob));
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_local_locations"), 0);
  EXPECT_TRUE(fs::exists(take));

  auto again = library().remove_source(source_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "学习资源不存在");
  EXPECT_EQ(again.error().details["field"], "sourceId");
  auto malformed = library().remove_source("x");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().message, "必须是 UUID");
}

}  // namespace
}  // namespace korvale::library::testing
