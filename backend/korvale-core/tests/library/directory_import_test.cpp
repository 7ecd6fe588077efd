#include "library/directory_import.hpp"

#include <gtest/gtest.h>

#include "codec/json_reader.hpp"
#include "library/baidu_import_plan.hpp"
#include "library_fixture.hpp"

namespace korvale::library::testing {
namespace {

using repository::ImportLearningResourceDirectoryRequest;

class FolderImport : public LibraryFixture {
 protected:
  // Media/Unit1: lesson.mp3 with an English and a Chinese subtitle, and an orphan subtitle;
  // Media/Unit2: talk.mp3 without any.
  void SetUp() override {
    LibraryFixture::SetUp();
    media("Unit1/lesson.mp3", "lesson audio");
    media("Unit1/lesson.en.srt", srt("Hello", 2));
    media("Unit1/lesson.zh.srt", srt("你好", 1));
    media("Unit1/orphan.srt", srt("alone", 1));
    media("Unit2/talk.mp3", "talk audio");
  }

  std::vector<std::string> active_track_ids(const std::string& source_id) {
    auto stmt = db().prepare_uncached(
        "SELECT id FROM subtitle_tracks WHERE source_id = ?1 AND is_active = 1 ORDER BY id");
    stmt.bind(1, source_id);
    std::vector<std::string> ids;
    while (*stmt.step()) ids.emplace_back(stmt.column_text(0));
    return ids;
  }
};

TEST_F(FolderImport, RegistersSourcesTracksOriginsAndOneEvent) {
  auto report = import_folder(media_);
  ASSERT_TRUE(report) << report.error().message << report.error().details.dump();
  EXPECT_EQ(report->rootPath, media_.string());
  EXPECT_EQ(report->orphanSubtitleCount, 1u);
  EXPECT_EQ(report->warnings, std::vector<std::string>{"孤立字幕未写入数据库，源文件保持原样"});
  ASSERT_EQ(report->sources.size(), 2u);
  const auto& lesson = report->sources[0];
  EXPECT_EQ(lesson.title, "lesson");
  EXPECT_EQ(lesson.mediaKind, MediaKind::Audio);
  EXPECT_EQ(lesson.subtitleTrackCount, 2u);
  EXPECT_EQ(lesson.subtitleCueCount, 3u);
  EXPECT_TRUE(lesson.warnings.empty());
  const auto& talk = report->sources[1];
  EXPECT_EQ(talk.subtitleTrackCount, 0u);
  EXPECT_EQ(talk.warnings, std::vector<std::string>{"未找到同名字幕，可先作为泛听资源导入"});

  // The user's files stay in place: keys are their canonical paths, nothing is copied and no
  // managed-asset record is made for them.
  EXPECT_EQ(text("SELECT media_storage_key FROM sources WHERE id = '" + lesson.sourceId + "'"),
            fs::canonical(media_ / "Unit1/lesson.mp3").string());
  EXPECT_EQ(text("SELECT media_path FROM sources WHERE id = '" + lesson.sourceId + "'"),
            "source-ref/" + lesson.sourceId);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_sync_records"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_local_locations"), 0);
  EXPECT_FALSE(fs::exists(root_ / "blobs"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_file_observations WHERE availability = "
                  "'AVAILABLE'"),
            4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM source_local_origins"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_local_origins"), 2);

  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 1);
  const auto payload = text("SELECT payload_json FROM sync_outbox");
  EXPECT_EQ(payload.find("{\"importedAtMs\":1000,\"logicalOperationId\":"), 0u);
  auto parsed = codec::parse_json(payload);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["schemaVersion"], 2);
  ASSERT_EQ((*parsed)["sources"].size(), 2u);
  const auto& source = (*parsed)["sources"][0];
  EXPECT_EQ(source["sourceId"], lesson.sourceId);
  EXPECT_EQ(source["assetManifestRef"], nullptr);
  ASSERT_EQ(source["subtitles"].size(), 2u);
  EXPECT_EQ(source["subtitles"][0]["languageTag"], "en");
  EXPECT_EQ(count("SELECT COUNT(*) FROM source_import_sync_projection WHERE winner_event_id = "
                  "(SELECT id FROM sync_outbox)"),
            2);
  EXPECT_EQ(text("SELECT response_json FROM sync_outbox").find("{\"rootPath\":"), 0u);
}

TEST_F(FolderImport, ReplayReturnsTheStoredReportWithoutLookingAtTheFolder) {
  const auto request = import_request(media_);
  auto first = library().import_learning_resource_directory(request);
  ASSERT_TRUE(first);
  fs::remove_all(media_);
  auto again = library().import_learning_resource_directory(request);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 1);
}

TEST_F(FolderImport, AnIdOfAnotherOperationIsRefused) {
  auto first = import_folder(media_);
  ASSERT_TRUE(first);
  repository::SavePlaybackProgressRequest progress{
      ids::new_uuid_v7(), first->sources[0].sourceId, 0, 10, 100, false, now_ms_};
  ASSERT_TRUE(library().save_playback_progress(progress));
  auto request = import_request(media_);
  request.clientRequestId = progress.clientRequestId;
  auto refused = library().import_learning_resource_directory(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "请求标识已用于其他操作");
  EXPECT_EQ(refused.error().details["reason"], "CLIENT_REQUEST_ID_CONFLICT");
  EXPECT_EQ(refused.error().details["existingOperation"], "SAVE_PLAYBACK_PROGRESS");
}

TEST_F(FolderImport, RequestChecks) {
  struct Case {
    const char* name;
    ImportLearningResourceDirectoryRequest request;
    const char* field;
    const char* message;
  };
  const fs::path lesson = media_ / "Unit1/lesson.mp3";
  const std::vector<std::string> five(5, (media_ / "Unit1/lesson.en.srt").string());
  const Case cases[] = {
      {"v4 id",
       {{}, "0f8fad5b-d9cb-469f-a165-70867728950e", media_, 1},
       "clientRequestId",
       "必须是 UUIDv7"},
      {"negative time", {{}, ids::new_uuid_v7(), media_, -1}, "importedAtMs", "导入时间无效"},
      {"time past the bound",
       {{}, ids::new_uuid_v7(), media_, kMaxLibraryTimeMs + 1},
       "importedAtMs",
       "导入时间无效"},
      {"generated with a folder",
       {{five[0]}, ids::new_uuid_v7(), media_, 1},
       "generatedSubtitlePaths",
       "生成字幕仅支持单个音视频文件，最多 4 个字幕文件"},
      {"five generated",
       {five, ids::new_uuid_v7(), lesson, 1},
       "generatedSubtitlePaths",
       "生成字幕仅支持单个音视频文件，最多 4 个字幕文件"},
      {"missing root",
       {{}, ids::new_uuid_v7(), media_ / "nothing", 1},
       "rootPath",
       "找不到学习资源目录"},
  };
  for (const auto& c : cases) {
    auto refused = library().import_learning_resource_directory(c.request);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
    EXPECT_EQ(refused.error().details["field"], c.field) << c.name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
  EXPECT_TRUE(library().import_learning_resource_directory(
      {std::vector<std::string>(4, five[0]), ids::new_uuid_v7(), lesson, kMaxLibraryTimeMs}));
}

TEST_F(FolderImport, ReimportKeepsUnchangedTracksAndRetiresAChangedOne) {
  auto first = import_folder(media_, 1000);
  ASSERT_TRUE(first);
  const auto lesson_id = first->sources[0].sourceId;
  const auto tracks = active_track_ids(lesson_id);

  auto same = import_folder(media_, 500);  // the clock went back: the import is placed after
  ASSERT_TRUE(same);
  EXPECT_EQ(same->sources[0].sourceId, lesson_id);
  EXPECT_EQ(same->importedAtMs, 1001);
  EXPECT_EQ(active_track_ids(lesson_id), tracks);
  EXPECT_EQ(count("SELECT revision FROM sources WHERE id = '" + lesson_id + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_tracks WHERE is_active = 0"), 0);

  media("Unit1/lesson.en.srt", srt("Changed", 3));
  auto changed = import_folder(media_, 5000);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->sources[0].subtitleTrackCount, 2u);
  EXPECT_EQ(changed->sources[0].subtitleCueCount, 4u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_tracks WHERE is_active = 0 AND retired_at_ms = "
                  "5000 AND language_tag = 'en'"),
            1);
  EXPECT_EQ(count("SELECT revision FROM sources WHERE id = '" + lesson_id + "'"), 2);
}

TEST_F(FolderImport, SameContentElsewhereUpdatesTheFirstImportedSource) {
  auto first = import_folder(media_);
  ASSERT_TRUE(first);
  const fs::path copy_folder = dir_.path() / "Copy";
  write_file(copy_folder / "renamed.mp3", "lesson audio");
  auto second = import_folder(copy_folder, 2000);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sources[0].sourceId, first->sources[0].sourceId);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM source_local_origins WHERE source_id = '" +
                  first->sources[0].sourceId + "'"),
            2);
}

TEST_F(FolderImport, ADuplicateSlotIsDroppedWithAWarning) {
  media("Unit1/lesson.EN.srt", srt("Duplicate", 1));
  auto report = import_folder(media_ / "Unit1");
  ASSERT_TRUE(report);
  const auto& lesson = report->sources[0];
  EXPECT_EQ(lesson.subtitleTrackCount, 2u);
  EXPECT_EQ(lesson.warnings, std::vector<std::string>{"同一语言与格式的重复字幕已忽略"});
}

TEST_F(FolderImport, UnreadableSubtitlesBecomeWarningsWhileTheImportGoesOn) {
  media("Unit2/talk.srt", "caf\xE9 \xE0 la cr\xE8me");
  media("Unit2/talk.en.srt", std::string("\xFF\xFE"
                                         "1\0\n\0",
                                         6));
  auto report = import_folder(media_ / "Unit2");
  ASSERT_TRUE(report) << report.error().message;
  const auto& talk = report->sources[0];
  EXPECT_EQ(talk.subtitleTrackCount, 0u);
  EXPECT_EQ(talk.warnings, (std::vector<std::string>{"字幕 talk.en.srt 已忽略：字幕必须使用 UTF-8",
                                                     "字幕 talk.srt 已忽略：字幕必须使用 UTF-8"}));
}

TEST_F(FolderImport, AttachedSubtitlesSurviveUntilASiblingChanges) {
  const fs::path elsewhere = dir_.path() / "Generated" / "lesson.zh.vtt";
  write_file(elsewhere, "WEBVTT\n\n00:01.000 --> 00:02.000\n生成的字幕\n");
  auto single = library().import_learning_resource_directory(
      import_request(media_ / "Unit1/lesson.mp3", {elsewhere.string()}));
  ASSERT_TRUE(single) << single.error().message;
  EXPECT_EQ(single->sources[0].subtitleTrackCount, 3u);
  const auto id = single->sources[0].sourceId;

  auto folder = import_folder(media_ / "Unit1", 2000);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->sources[0].subtitleTrackCount, 3u) << "the attachment is kept";
  EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_tracks WHERE source_id = '" + id +
                  "' AND format = 'WEB_VTT' AND is_active = 1"),
            1);

  media("Unit1/lesson.en.srt", srt("New words", 1));
  auto changed = import_folder(media_ / "Unit1", 3000);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->sources[0].subtitleTrackCount, 2u) << "a new sibling replaces attachments";
  EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_tracks WHERE source_id = '" + id +
                  "' AND format = 'WEB_VTT' AND is_active = 1"),
            0);
}

TEST_F(FolderImport, AReusedTrackDropsStoredCuesBeyondItsCount) {
  ASSERT_TRUE(import_folder(media_));
  const auto track = text("SELECT id FROM subtitle_tracks WHERE language_tag = 'en'");
  ASSERT_TRUE(
      db().exec("INSERT INTO subtitle_cues VALUES ('" + track + "', 99, 90000, 91000, 'stale')"));
  auto again = import_folder(media_, 2000);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_cues WHERE track_id = '" + track + "'"), 2);
  ASSERT_TRUE(import_folder(media_, 3000)) << "later imports keep working";
}

TEST_F(FolderImport, AContradictingManifestFailsTheWholeImport) {
  ASSERT_TRUE(import_folder(media_));
  ASSERT_TRUE(db().exec("UPDATE subtitle_tracks SET cue_manifest_hash = '" + sha("other") +
                        "' WHERE language_tag = 'en'"));
  const auto outbox = count("SELECT COUNT(*) FROM sync_outbox");
  auto refused = import_folder(media_, 2000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "字幕内容与 cue manifest 不一致");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), outbox);
  EXPECT_EQ(count("SELECT MAX(revision) FROM sources"), 0) << "the batch was rolled back";
}

TEST_F(FolderImport, MoreThanAThousandSourcesAreRefusedBeforeAnythingIsWritten) {
  const fs::path many = dir_.path() / "Many";
  for (int i = 0; i <= 1000; ++i) write_file(many / (std::to_string(i) + ".mp3"), "");
  auto refused = import_folder(many);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "一次最多导入 1,000 个学习资源");
  EXPECT_EQ(refused.error().details["field"], "rootPath");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
}

TEST_F(FolderImport, WithoutAManagedStoreKeysAreStorageKeysWithAssetRecords) {
  reopen(false);
  auto report = import_folder(media_ / "Unit1");
  ASSERT_TRUE(report);
  EXPECT_EQ(text("SELECT media_storage_key FROM sources"),
            *managed::storage_key_for_digest(sha("lesson audio")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_sync_records WHERE kind = 'MEDIA' AND revision = 1"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_sync_records WHERE kind = 'SUBTITLE'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_local_locations"), 3);
  EXPECT_FALSE(fs::exists(root_ / "blobs"));
}

// ---- cloud-drive catalogues -----------------------------------------------------------------

class CatalogueImport : public LibraryFixture {
 protected:
  nlohmann::json entry(uint64_t id, const std::string& name, std::string_view content) {
    return {{"id", id},
            {"path", "/我的资源/" + name},
            {"name", name},
            {"size", content.size()},
            {"modifiedAt", 7},
            {"isDirectory", false},
            {"cloudHash", "h" + std::to_string(id)}};
  }
  // A download the application completed: the file and its sidecar.
  void download(const nlohmann::json& file, std::string_view content) {
    const std::string name = file["name"];
    media(name, content);
    BaiduCatalogFile entry{file["id"], file["path"],     name, file["size"], 7,
                           false,      file["cloudHash"]};
    write_file(
        media_ / (name + ".baidu.json"),
        nlohmann::json{{"version", repository::baidu_file_version(entry)}, {"sha256", sha(content)}}
            .dump());
  }
};

TEST_F(CatalogueImport, DownloadedFilesAreLocalSourcesAndTheRestAreReferences) {
  const auto local = entry(1, "one.mp3", "first audio");
  const auto local_subtitle = entry(2, "one.en.srt", srt("One"));
  const auto remote = entry(3, "two.mp4", "second video, not downloaded");
  const auto remote_subtitle = entry(4, "two.srt", srt("Two"));
  const auto other = entry(5, "notes.pdf", "pdf");
  download(local, "first audio");
  download(local_subtitle, srt("One"));
  download(remote_subtitle, srt("Two"));
  write_file(media_ / repository::kBaiduCatalogFileName,
             nlohmann::json{{"schemaVersion", 1},
                            {"accountId", "12345"},
                            {"files", {local, local_subtitle, remote, remote_subtitle, other}}}
                 .dump());

  auto report = library().import_learning_resource_directory(
      import_request(media_ / repository::kBaiduCatalogFileName));
  ASSERT_TRUE(report) << report.error().message << report.error().details.dump();
  ASSERT_EQ(report->sources.size(), 2u);
  EXPECT_EQ(report->sources[0].title, "one");
  EXPECT_EQ(report->sources[0].subtitleTrackCount, 1u);
  EXPECT_EQ(report->sources[1].title, "two");
  EXPECT_EQ(report->sources[1].mediaKind, MediaKind::Video);
  EXPECT_EQ(report->sources[1].subtitleTrackCount, 1u);
  const std::string reference =
      text("SELECT content_hash FROM sources WHERE id = '" + report->sources[1].sourceId + "'");
  EXPECT_NE(reference, sha("second video, not downloaded"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_file_observations WHERE availability = "
                  "'UNAVAILABLE'"),
            1);
}

TEST_F(CatalogueImport, ABadEntryRefusesTheWholeCatalogue) {
  auto bad = entry(1, "one.mp3", "x");
  bad["path"] = "/a//one.mp3";
  write_file(media_ / repository::kBaiduCatalogFileName,
             nlohmann::json{{"schemaVersion", 1}, {"accountId", "1"}, {"files", {bad}}}.dump());
  auto refused = library().import_learning_resource_directory(
      import_request(media_ / repository::kBaiduCatalogFileName));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "网盘文件信息无效");
  EXPECT_EQ(refused.error().details["field"], "rootPath");
}

}  // namespace
}  // namespace korvale::library::testing
