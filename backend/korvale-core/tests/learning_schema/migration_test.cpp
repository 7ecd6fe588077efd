// Databases of older versions, built with the steps that once made them, filled with rows and then
// opened as the store opens them.
#include <gtest/gtest.h>

#include "digest/digest.hpp"
#include "schema_database.hpp"

namespace korvale::learning {
namespace {

using testing::SchemaDatabase;

constexpr int64_t kDay = 86'400'000;
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

std::string q(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// A learning item row valid from version 6 on (semantic key required).
std::string item(std::string_view id, std::string_view state, int64_t updated_at = 1000,
                 std::string_view meaning = "") {
  return "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag, "
         "user_meaning, state, revision, created_at_ms, updated_at_ms, semantic_key) VALUES (" +
         q(id) + ", 'WORD', " + q(id) + ", " + q(id) + ", 'en', " +
         (meaning.empty() ? std::string("NULL") : q(meaning)) + ", " + q(state) + ", 1, 1000, " +
         std::to_string(updated_at) + ", 'v1|4:WORD|2:en|" + std::to_string(id.size()) + ":" +
         std::string(id) + "');";
}

std::string card(std::string_view id, std::string_view item_id, std::string_view kind,
                 std::string_view extra_columns = "", std::string_view extra_values = "") {
  return "INSERT INTO review_cards (id, learning_item_id, kind, fsrs_version, due_at_ms, revision, "
         "is_enabled, created_at_ms, updated_at_ms" +
         std::string(extra_columns) + ") VALUES (" + q(id) + ", " + q(item_id) + ", " + q(kind) +
         ", '6.6.1', 0, 1, 1, 0, 0" + std::string(extra_values) + ");";
}

std::string review_event(std::string_view id, std::string_view card_id, std::string_view rating,
                         int64_t at) {
  return "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, elapsed_ms, "
         "base_card_revision, result_card_revision, previous_due_at_ms, scheduled_due_at_ms, "
         "stability, difficulty, interval_days, algorithm_revision, created_at_ms) VALUES (" +
         q(id) + ", " + q(card_id) + ", " + q(rating) + ", " + std::to_string(at) +
         ", 0, 0, 1, 0, " + std::to_string(at) + ", 1.0, 5.0, 1.0, 'r', " + std::to_string(at) +
         ");";
}

// A source row valid from version 7 on (storage key required).
std::string source(std::string_view id, std::string_view hash = kHashA) {
  return "INSERT INTO sources (id, media_kind, title, media_path, content_hash, file_size_bytes, "
         "revision, imported_at_ms, updated_at_ms, media_storage_key) VALUES (" +
         q(id) + ", 'AUDIO', 't', " + q("/m/" + std::string(id)) + ", " + q(hash) +
         ", 10, 0, 0, 0, 'blobs/aa/x');";
}

class Migration : public ::testing::Test {
 protected:
  // Opens the file as the store does and expects success.
  void open_ok() {
    auto opened = db_.open_as_store();
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_EQ(db_.user_version(), 28);
  }
  SchemaDatabase db_;
};

class FromEveryVersion : public ::testing::TestWithParam<int64_t> {};

// Whatever version a file was left at, the open ends with the schema of a new database.
TEST_P(FromEveryVersion, EndsWithTheSchemaOfANewDatabase) {
  SchemaDatabase fresh;
  ASSERT_TRUE(fresh.open_as_store());
  SchemaDatabase old;
  const int64_t version = GetParam();
  old.build_at_version(version == 24 ? 23 : version);
  if (version == 24) old.exec("PRAGMA user_version = 24");
  auto opened = old.open_as_store();
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(old.user_version(), 28);
  EXPECT_EQ(old.schema_dump(), fresh.schema_dump());
}

INSTANTIATE_TEST_SUITE_P(Learning, FromEveryVersion,
                         ::testing::Values(5, 6, 7, 9, 12, 15, 17, 20, 23, 24, 25, 27, 28));

TEST_F(Migration, AFileWithAVersionButNoItemTableStartsFromTheBaseScript) {
  db_.exec("PRAGMA user_version = 12");
  open_ok();
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM review_preferences"), 1);
}

TEST_F(Migration, WordbookColumnIsAddedBeforeTheNumberedSteps) {
  db_.build_at_version(7, /*with_wordbook_column=*/false);
  db_.exec(item("apple", "LEARNING"));
  open_ok();
  EXPECT_EQ(db_.text("SELECT wordbook_id FROM learning_items"), "");
  // Appended when it was repaired: after the column of the step to 6, before those of later steps.
  const auto columns =
      db_.texts("SELECT name FROM pragma_table_info('learning_items') ORDER BY cid");
  EXPECT_EQ(std::vector<std::string>(columns.end() - 4, columns.end()),
            (std::vector<std::string>{"semantic_key", "wordbook_id", "user_note",
                                      "mastery_cycle_start_event_id"}));
}

struct QueueOrderCase {
  int64_t version;
  const char* stored;
  int64_t revision;
  const char* expected;
};

class QueueOrderDefault : public ::testing::TestWithParam<QueueOrderCase> {};

TEST_P(QueueOrderDefault, MovesToMixedOnlyWhenNeverSaved) {
  const auto& c = GetParam();
  SchemaDatabase db;
  db.build_at_version(c.version);
  db.exec("UPDATE review_preferences SET queue_order = " + q(c.stored) +
          ", revision = " + std::to_string(c.revision));
  ASSERT_TRUE(db.open_as_store());
  EXPECT_EQ(db.text("SELECT queue_order FROM review_preferences"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Learning, QueueOrderDefault,
                         ::testing::Values(QueueOrderCase{9, "DUE_FIRST", 0, "MIXED"},
                                           QueueOrderCase{9, "DUE_FIRST", 1, "DUE_FIRST"},
                                           QueueOrderCase{18, "NEW_FIRST", 0, "MIXED"},
                                           QueueOrderCase{18, "NEW_FIRST", 3, "NEW_FIRST"}));

TEST_F(Migration, ConflictingFileSizesStopTheManagedAssetStepBeforeAnyChange) {
  db_.build_at_version(6);
  db_.exec(
      "INSERT INTO sources (id, media_kind, title, media_path, content_hash, "
      "file_size_bytes, revision, imported_at_ms, updated_at_ms) VALUES "
      "('s1', 'AUDIO', 't', '/m/1', " +
      q(kHashA) +
      ", 10, 0, 0, 0), "
      "('s2', 'AUDIO', 't', '/m/2', " +
      q(kHashA) + ", 11, 0, 0, 0)");
  auto opened = db_.open_as_store();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), CoreError::database_operation("同一内容哈希存在冲突的文件长度"));
  EXPECT_EQ(db_.user_version(), 6);
  EXPECT_EQ(db_.texts("SELECT media_path FROM sources ORDER BY id"),
            (std::vector<std::string>{"/m/1", "/m/2"}));
}

TEST_F(Migration, ManagedAssetStepMovesFilesIntoTheStore) {
  db_.build_at_version(6);
  db_.exec(item("keep", "LEARNING"));
  db_.exec(
      "INSERT INTO learning_item_aliases VALUES ('merged', 'keep', 'k', "
      "'MIGRATION_DUPLICATE', 0)");
  db_.exec(
      "INSERT INTO sources (id, media_kind, title, media_path, content_hash, "
      "file_size_bytes, revision, imported_at_ms, updated_at_ms) VALUES "
      "('s1', 'VIDEO', 'Film', '/m/film.mp4', " +
      q(kHashA) + ", 10, 2, 5, 7)");
  // Three tracks in one slot (SRT, no language) and one English track.
  db_.exec(
      "INSERT INTO subtitle_tracks (id, source_id, path, format, language_tag, content_hash, "
      "file_size_bytes, warnings_json, created_at_ms) VALUES "
      "('t1', 's1', '/m/1.srt', 'SRT', NULL, " +
      q(kHashB) +
      ", 3, '[]', 10), "
      "('t2', 's1', '/m/2.srt', 'SRT', NULL, " +
      q(kHashB) +
      ", 3, '[]', 20), "
      "('t3', 's1', '/m/3.srt', 'SRT', NULL, " +
      q(kHashB) +
      ", 3, '[]', 30), "
      "('t4', 's1', '/m/4.vtt', 'WEB_VTT', 'en', " +
      q(kHashB) + ", 3, '[]', 5)");
  const auto attempt = [](const char* id, const char* item_id) {
    return "INSERT INTO pronunciation_attempts (id, source_id, learning_item_id, recording_path, "
           "recording_content_hash, recording_size_bytes, duration_ms, created_at_ms) VALUES (" +
           q(id) + ", 's1', " + (item_id ? q(item_id) : std::string("NULL")) + ", " +
           q(std::string("/rec/") + id) + ", " + q(std::string(64, 'c')) + ", 4, 100, 50)";
  };
  db_.exec(attempt("p1", "merged"));
  db_.exec(attempt("p2", "gone"));
  db_.exec(attempt("p3", "keep"));
  db_.exec(attempt("p4", nullptr));
  open_ok();

  EXPECT_EQ(db_.texts("SELECT id || ':' || is_active || ':' || COALESCE(retired_at_ms, '-') "
                      "FROM subtitle_tracks ORDER BY id"),
            (std::vector<std::string>{"t1:0:10", "t2:0:20", "t3:1:-", "t4:1:-"}));
  EXPECT_EQ(db_.text("SELECT media_path || ' ' || media_storage_key FROM sources"),
            "source-ref/s1 blobs/aa/" + kHashA);
  EXPECT_EQ(db_.text("SELECT path || ' ' || storage_key FROM subtitle_tracks WHERE id = 't1'"),
            "track-ref/t1 blobs/bb/" + kHashB);
  EXPECT_EQ(db_.texts("SELECT origin_path || ' ' || origin_kind || ' ' || last_seen_at_ms "
                      "FROM source_local_origins UNION ALL "
                      "SELECT origin_path || ' ' || origin_kind || ' ' || last_seen_at_ms "
                      "FROM subtitle_local_origins WHERE track_id = 't1'"),
            (std::vector<std::string>{"/m/film.mp4 LEGACY 7", "/m/1.srt LEGACY 10"}));
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM asset_local_locations "
                        "WHERE availability = 'UNAVAILABLE' AND verified_at_ms IS NULL"),
            3);
  EXPECT_EQ(db_.texts("SELECT id || ' ' || COALESCE(learning_item_id, '-') || ' ' || "
                      "recording_path || ' ' || recording_revision FROM pronunciation_attempts "
                      "ORDER BY id"),
            (std::vector<std::string>{"p1 keep attempt-ref/p1 1", "p2 - attempt-ref/p2 1",
                                      "p3 keep attempt-ref/p3 1", "p4 - attempt-ref/p4 1"}));
  EXPECT_EQ(db_.text("SELECT origin_path FROM recording_local_origins WHERE attempt_id = 'p1'"),
            "/rec/p1");
  EXPECT_EQ(
      db_.texts("SELECT asset_id || '|' || revision || '|' || kind || '|' || display_name || '|' "
                "|| COALESCE(media_type, '-') || '|' || created_at_ms FROM asset_sync_records "
                "WHERE asset_id IN ('source:s1', 'subtitle:t1', 'subtitle:t4', 'recording:p1') "
                "ORDER BY asset_id"),
      (std::vector<std::string>{"recording:p1|1|SELECTED_RECORDING|echo.wav|audio/wav|50",
                                "source:s1|3|MEDIA|Film|-|5",
                                "subtitle:t1|1|SUBTITLE|Film subtitle|application/x-subrip|10",
                                "subtitle:t4|1|SUBTITLE|Film subtitle|text/vtt|5"}));
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM asset_sync_records "
                        "WHERE manifest_opaque_object_id IS NOT NULL"),
            0);
}

TEST_F(Migration, StateCountsAreFilledFromTheItemsAndEveryReviewedCard) {
  db_.build_at_version(11);
  db_.exec(item("new", "LEARNING") + item("reviewed", "LEARNING") + item("known", "KNOWN") +
           item("paused", "SUSPENDED") + item("old", "ARCHIVED", 5000));
  // A reviewed but disabled card counts as review progress from version 21 on.
  db_.exec(card("c1", "reviewed", "MEANING_RECALL", ", last_reviewed_at_ms", ", 0") +
           "UPDATE review_cards SET is_enabled = 0;");
  open_ok();
  EXPECT_EQ(db_.text("SELECT json_array(learning, known, unlearned, suspended, archived, "
                     "updated_at_ms) FROM learning_item_state_counts"),
            "[2,1,1,1,1,5000]");
  EXPECT_EQ(db_.integer("SELECT has_review_progress FROM learning_item_status_projection "
                        "WHERE item_id = 'reviewed'"),
            1);
}

TEST_F(Migration, ForgottenCardsComeBackAndOtherKindsStayDisabled) {
  db_.build_at_version(19);
  db_.exec(item("word", "LEARNING"));
  db_.exec(card("forgotten", "word", "SPELLING", ", last_reviewed_at_ms", ", 0") +
           card("answered", "word", "CONTEXT_CLOZE", ", last_reviewed_at_ms", ", 0") +
           card("dictation", "word", "DICTATION"));
  db_.exec("UPDATE review_cards SET is_enabled = 0 WHERE id IN ('forgotten', 'answered')");
  db_.exec(review_event("e1", "forgotten", "AGAIN", 0) + review_event("e2", "answered", "GOOD", 0));
  open_ok();
  EXPECT_EQ(db_.texts("SELECT id || ':' || is_enabled || ':' || revision FROM review_cards "
                      "ORDER BY id"),
            (std::vector<std::string>{"answered:0:1", "dictation:0:1", "forgotten:1:2"}));
}

TEST_F(Migration, CardsOfKnownItemsMoveToALongTermSchedule) {
  db_.build_at_version(21);
  db_.exec(item("known", "KNOWN", 4242) + item("learning", "LEARNING"));
  const int64_t yesterday = (std::time(nullptr) - 86'400) * 1000;
  db_.exec(card("steady", "known", "MEANING_RECALL",
                ", stability, difficulty, last_reviewed_at_ms, due_at_ms",
                ", 2.0, 4.0, 9, " + std::to_string(yesterday)) +
           card("fresh", "known", "SPELLING") + card("other", "known", "DICTATION") +
           card("studying", "learning", "MEANING_RECALL"));
  open_ok();
  const int64_t now = std::time(nullptr) * 1000;
  EXPECT_EQ(db_.texts("SELECT id || ' ' || is_enabled || ' ' || stability || ' ' || difficulty "
                      "|| ' ' || last_reviewed_at_ms || ' ' || revision FROM review_cards "
                      "WHERE id IN ('steady', 'fresh') ORDER BY id"),
            (std::vector<std::string>{"fresh 1 7.0 5.0 4242 2", "steady 1 7.0 4.0 9 2"}));
  for (const char* id : {"steady", "fresh"}) {
    const int64_t due =
        db_.integer(std::string("SELECT due_at_ms FROM review_cards WHERE id = ") + q(id));
    EXPECT_GE(due, now - 2000 + 7 * kDay) << id;
    EXPECT_LE(due, now + 31 * kDay) << id;
  }
  EXPECT_EQ(db_.texts("SELECT id || ' ' || revision || ' ' || COALESCE(stability, '-') "
                      "FROM review_cards WHERE id IN ('other', 'studying') ORDER BY id"),
            (std::vector<std::string>{"other 1 -", "studying 1 -"}));
}

TEST_F(Migration, CompletedPlaybackIsRestoredOnlyFromMatchingOutboxEvents) {
  db_.build_at_version(22);
  std::string rows;
  for (const char* id : {"s1", "s2", "s3", "s4"}) {
    rows += source(id) + "INSERT INTO playback_progress VALUES (" + q(id) + ", 5, NULL, 0, 1, 0);";
  }
  db_.exec(rows);
  const auto event = [](const char* id, const char* aggregate, const char* payload) {
    return "INSERT INTO sync_outbox VALUES (" + q(id) + ", 'PLAYBACK_PROGRESS', " + q(aggregate) +
           ", 'PLAYBACK_PROGRESS_SAVED', 'SAVE', " + q(std::string("req-") + id) + ", " +
           q(payload) + ", '{}', 'PENDING', 0, 0, NULL);";
  };
  db_.exec(event("o1", "s1", R"({"progress":{"isCompleted":true,"sourceId":"s1"}})") +
           event("o2", "s2", R"({"progress":{"isCompleted":true,"sourceId":"other"}})") +
           event("o3", "s3", "not json") +
           event("o4", "s4", R"({"progress":{"isCompleted":"true","sourceId":"s4"}})"));
  open_ok();
  EXPECT_EQ(db_.texts("SELECT source_id FROM playback_progress WHERE is_completed = 1"),
            (std::vector<std::string>{"s1"}));
}

TEST_F(Migration, MasteryStartsForGoodAnswersOnThreeDays) {
  db_.build_at_version(23);
  db_.exec(item("three-days", "LEARNING") + item("two-days", "LEARNING"));
  db_.exec(card("a", "three-days", "MEANING_RECALL") + card("b", "two-days", "MEANING_RECALL"));
  const int64_t day_times[] = {0, kDay, 2 * kDay, 2 * kDay + 5};
  for (int i = 0; i < 4; ++i) {
    db_.exec(review_event("a" + std::to_string(i), "a", "GOOD", day_times[i]));
    db_.exec(review_event("b" + std::to_string(i), "b", "EASY", (i / 2) * kDay + i));
  }
  open_ok();
  EXPECT_EQ(db_.texts("SELECT id || ':' || state FROM learning_items ORDER BY id"),
            (std::vector<std::string>{"three-days:KNOWN", "two-days:LEARNING"}));
}

TEST_F(Migration, ChoiceNeighboursAreRebuiltFromTheItems) {
  db_.build_at_version(14);
  db_.exec(item("adapt", "LEARNING", 1000, "适应") + item("adopt", "LEARNING", 1000, "采用") +
           item("adept", "LEARNING", 1000, "熟练的"));
  open_ok();
  EXPECT_GT(db_.integer("SELECT COUNT(*) FROM learning_item_choice_neighbors "
                        "WHERE learning_item_id = 'adapt' AND source = 'WORD_LIST'"),
            0);
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM learning_item_choice_neighbors "
                        "WHERE generated_at_ms != 0"),
            0);
}

TEST_F(Migration, ImportedContextsAndExamplesWithoutADictionaryAreRemoved) {
  db_.build_at_version(12);
  db_.exec(item("word", "LEARNING"));
  db_.exec(
      "INSERT INTO occurrences (id, learning_item_id, source_id, sentence, created_at_ms) "
      "VALUES ('o1', 'word', 'eudic-learning-record', 's', 0), ('o2', 'word', 'film', 's', 0)");
  db_.exec(
      "INSERT INTO learning_item_study_examples (learning_item_id, example_ordinal, "
      "dictionary_id, dictionary_entry_ordinal, dictionary_title, darurid, has_audio_marker, "
      "created_at_ms) VALUES ('word', 0, NULL, NULL, 'vu词典', 'a', 0, 0), "
      "('word', 1, '', 1, 'Other', 'b', 0, 0), ('word', 2, 'oxford', 1, 'Eudic', 'c', 0, 0)");
  open_ok();
  EXPECT_EQ(db_.texts("SELECT id FROM occurrences"), (std::vector<std::string>{"o2"}));
  EXPECT_EQ(db_.texts("SELECT darurid FROM learning_item_study_examples"),
            (std::vector<std::string>{"c"}));
}

TEST_F(Migration, ForkConflictsKeepEveryColumnThroughTheirRebuild) {
  db_.build_at_version(16);
  db_.exec(
      "INSERT INTO sync_workspaces VALUES ('w', 'e', 1, zeroblob(32), zeroblob(32), 'd', "
      "'CREATED', 0, 0)");
  db_.exec("INSERT INTO sync_conflicts VALUES ('w', 'd', 2, randomblob(32), 0, x'" +
           std::string(64, '1') + "', x'" + std::string(64, '2') + "', 'FORK', 'OPEN', 77)");
  const auto before = db_.text(
      "SELECT json_array(workspace_id, device_id, sequence_number, "
      "hex(parent_hash_key), parent_is_genesis, hex(left_child_hash), "
      "hex(right_child_hash), conflict_kind, state, detected_at_ms) "
      "FROM sync_conflicts");
  open_ok();
  EXPECT_EQ(db_.text("SELECT json_array(workspace_id, device_id, sequence_number, "
                     "hex(parent_hash_key), parent_is_genesis, hex(left_child_hash), "
                     "hex(right_child_hash), conflict_kind, state, detected_at_ms) "
                     "FROM sync_conflicts"),
            before);
}

TEST_F(Migration, CueManifestHashesAreFilledForTracksWithCues) {
  db_.build_at_version(27);
  db_.exec(source("s1"));
  db_.exec(
      "INSERT INTO subtitle_tracks (id, source_id, path, format, content_hash, "
      "file_size_bytes, warnings_json, created_at_ms, storage_key, is_active) VALUES "
      "('cued', 's1', 'a', 'SRT', " +
      q(kHashB) +
      ", 1, '[]', 0, 'k', 1), "
      "('empty', 's1', 'b', 'LRC', " +
      q(kHashB) + ", 1, '[]', 0, 'k', 1)");
  db_.exec(
      "INSERT INTO subtitle_cues VALUES ('cued', 2, 3000, 4000, 'Bye'), "
      "('cued', 1, 1000, 2500, 'Hi')");
  open_ok();
  EXPECT_EQ(db_.text("SELECT cue_manifest_hash FROM subtitle_tracks WHERE id = 'cued'"),
            digest::sha256_hex(R"([{"endMs":2500,"ordinal":1,"startMs":1000,"text":"Hi"},)"
                               R"({"endMs":4000,"ordinal":2,"startMs":3000,"text":"Bye"}])"));
  EXPECT_EQ(db_.text("SELECT cue_manifest_hash FROM subtitle_tracks WHERE id = 'empty'"),
            std::nullopt);
}

TEST_F(Migration, OpeningACurrentFileAgainChangesNothing) {
  open_ok();
  db_.exec(item("apple", "LEARNING"));
  const auto schema_version = db_.integer("PRAGMA schema_version");
  const auto dump = db_.schema_dump();
  open_ok();
  open_ok();
  EXPECT_EQ(db_.integer("PRAGMA schema_version"), schema_version);
  EXPECT_EQ(db_.schema_dump(), dump);
  EXPECT_EQ(db_.texts("SELECT id || revision || updated_at_ms FROM learning_items"),
            (std::vector<std::string>{"apple11000"}));
}

// A step that fails part-way leaves the file at the version before it, with its data, and the next
// open continues from there.
TEST_F(Migration, AFailedStepRollsBackToThePreviousVersion) {
  db_.build_at_version(6);
  db_.exec(
      "INSERT INTO sources (id, media_kind, title, media_path, content_hash, "
      "file_size_bytes, revision, imported_at_ms, updated_at_ms) VALUES "
      "('s1', 'AUDIO', 't', '/m/1', " +
      q(kHashA) + ", 10, 0, 0, 0)");
  // Fails while the step rewrites the source paths, after it added columns and tables.
  db_.exec("CREATE TRIGGER injected BEFORE UPDATE ON sources BEGIN SELECT RAISE(ABORT, 'x'); END");
  auto opened = db_.open_as_store();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), CoreError::database_operation("升级托管资产数据库到 v7 失败"));
  EXPECT_EQ(db_.user_version(), 6);
  EXPECT_EQ(db_.text("SELECT media_path FROM sources"), "/m/1");
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM pragma_table_info('sources') "
                        "WHERE name = 'media_storage_key'"),
            0);
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'asset_sync_records'"), 0);

  db_.exec("DROP TRIGGER injected");
  open_ok();
  EXPECT_EQ(db_.text("SELECT media_path FROM sources"), "source-ref/s1");
}

TEST_F(Migration, ALaterStepFailsWithItsOwnMessageAndKeepsEarlierSteps) {
  db_.build_at_version(18);
  db_.exec(item("word", "LEARNING") + card("c", "word", "DICTATION"));
  db_.exec(
      "CREATE TRIGGER injected BEFORE UPDATE OF is_enabled ON review_cards "
      "BEGIN SELECT RAISE(ABORT, 'x'); END");
  auto opened = db_.open_as_store();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), CoreError::database_operation("停用非默认复习题型失败"));
  // The step to 19 committed before the step to 20 failed.
  EXPECT_EQ(db_.user_version(), 19);
  EXPECT_EQ(db_.integer("SELECT is_enabled FROM review_cards"), 1);
}

}  // namespace
}  // namespace korvale::learning
