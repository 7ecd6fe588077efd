// The keys, checks and triggers of the version-28 schema, exercised with plain SQL.
#include <gtest/gtest.h>

#include "library/video_example_schema.hpp"
#include "schema_database.hpp"

namespace korvale::learning {
namespace {

using testing::SchemaDatabase;

const std::string kHash(64, 'a');

std::string item(const char* id, const char* state = "LEARNING", const char* key = nullptr) {
  return std::string(
             "INSERT INTO learning_items (id, kind, surface, normalized_surface, "
             "language_tag, state, revision, created_at_ms, updated_at_ms, semantic_key) "
             "VALUES ('") +
         id + "', 'WORD', 'w', 'w', 'en', '" + state + "', 0, 10, 10, '" + (key ? key : id) + "');";
}

std::string card(const char* id, const char* item_id, const char* kind = "MEANING_RECALL") {
  return std::string(
             "INSERT INTO review_cards (id, learning_item_id, kind, fsrs_version, "
             "due_at_ms, revision, is_enabled, created_at_ms, updated_at_ms) VALUES ('") +
         id + "', '" + item_id + "', '" + kind + "', '6.6.1', 0, 0, 1, 0, 20);";
}

const std::string kSource =
    "INSERT INTO sources (id, media_kind, title, media_path, content_hash, file_size_bytes, "
    "revision, imported_at_ms, updated_at_ms, media_storage_key) VALUES ('s', 'AUDIO', 't', 'p', "
    "'" +
    kHash + "', 1, 0, 0, 0, 'blobs/aa/x');";

std::string track(const char* id, const char* language, const char* storage_key,
                  const std::string& manifest_hash, int active = 1) {
  return std::string(
             "INSERT INTO subtitle_tracks (id, source_id, path, format, language_tag, "
             "content_hash, file_size_bytes, warnings_json, created_at_ms, storage_key, "
             "is_active, cue_manifest_hash) VALUES ('") +
         id + "', 's', '" + id + "', 'SRT', " +
         (language ? std::string("'") + language + "'" : "NULL") + ", '" + kHash +
         "', 1, '[]', 0, '" + storage_key + "', " + std::to_string(active) + ", '" + manifest_hash +
         "');";
}

struct ConstraintCase {
  const char* name;
  std::string setup;
  std::string statement;
  const char* error;  // a text the SQLite error must contain; nullptr when the statement passes
};

class SchemaConstraints : public ::testing::TestWithParam<ConstraintCase> {};

TEST_P(SchemaConstraints, RefuseOnlyWhatTheSchemaForbids) {
  const auto& c = GetParam();
  SchemaDatabase db;
  ASSERT_TRUE(schema::create_current_schema(db.connection()));
  db.exec(c.setup);
  const auto failure = db.failure_of(c.statement);
  if (!c.error) {
    EXPECT_EQ(failure, "") << c.name;
  } else {
    EXPECT_NE(failure.find(c.error), std::string::npos) << c.name << ": " << failure;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Learning, SchemaConstraints,
    ::testing::Values(
        ConstraintCase{"item without a key", "",
                       "INSERT INTO learning_items (id, kind, surface, normalized_surface, "
                       "language_tag, state, revision, created_at_ms, updated_at_ms) VALUES "
                       "('x', 'WORD', 'w', 'w', 'en', 'LEARNING', 0, 0, 0)",
                       "learning item semantic key required"},
        ConstraintCase{"item with an empty key", "", item("x", "LEARNING", ""),
                       "learning item semantic key required"},
        ConstraintCase{"identity change", item("x"),
                       "UPDATE learning_items SET normalized_surface = 'v'",
                       "learning item semantic identity is immutable"},
        ConstraintCase{"identity written unchanged", item("x"),
                       "UPDATE learning_items SET kind = 'WORD', normalized_surface = 'w', "
                       "language_tag = 'en', semantic_key = 'x', user_note = 'n'",
                       nullptr},
        ConstraintCase{"two active items with one key", item("a", "LEARNING", "k"),
                       item("b", "KNOWN", "k"), "UNIQUE constraint failed"},
        ConstraintCase{"an archived item shares a key", item("a", "LEARNING", "k"),
                       item("b", "ARCHIVED", "k"), nullptr},
        ConstraintCase{"second card of one kind", item("x") + card("c1", "x"), card("c2", "x"),
                       "UNIQUE constraint failed"},
        ConstraintCase{"review not after its base revision", item("x") + card("c", "x"),
                       "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, "
                       "elapsed_ms, base_card_revision, result_card_revision, previous_due_at_ms, "
                       "scheduled_due_at_ms, stability, difficulty, interval_days, "
                       "algorithm_revision, created_at_ms) VALUES "
                       "('e', 'c', 'GOOD', 5, 0, 1, 1, 0, 9, 1.0, 1.0, 1.0, 'r', 0)",
                       "CHECK constraint failed"},
        ConstraintCase{"review due before it was given", item("x") + card("c", "x"),
                       "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, "
                       "elapsed_ms, base_card_revision, result_card_revision, previous_due_at_ms, "
                       "scheduled_due_at_ms, stability, difficulty, interval_days, "
                       "algorithm_revision, created_at_ms) VALUES "
                       "('e', 'c', 'GOOD', 5, 0, 0, 1, 0, 4, 1.0, 1.0, 1.0, 'r', 0)",
                       "CHECK constraint failed"},
        ConstraintCase{"tag still in use",
                       item("x") + "INSERT INTO tags VALUES ('t', 'T', 't', 0);"
                                   "INSERT INTO learning_item_tags VALUES ('x', 't', 0);",
                       "DELETE FROM tags", "FOREIGN KEY constraint failed"},
        ConstraintCase{"canonical item of an alias",
                       item("x") + "INSERT INTO learning_item_aliases VALUES "
                                   "('gone', 'x', 'k', 'MIGRATION_DUPLICATE', 0);",
                       "DELETE FROM learning_items", "FOREIGN KEY constraint failed"},
        ConstraintCase{"item whose card is a canonical card",
                       item("x") + card("c", "x") +
                           "INSERT INTO review_card_aliases VALUES "
                           "('gone', 'c', 'SYNC_CONCURRENT_CREATE', 0);",
                       "DELETE FROM learning_items", "FOREIGN KEY constraint failed"},
        ConstraintCase{"preference key of 257 characters", "",
                       "INSERT INTO user_preferences VALUES (printf('%.*c', 257, 'k'), '1', 0, 0)",
                       "CHECK constraint failed"},
        ConstraintCase{
            "preference value over 1 MiB", "",
            "INSERT INTO user_preferences VALUES ('k', printf('%.*c', 1048577, '1'), 0, 0)",
            "CHECK constraint failed"},
        ConstraintCase{"example without text", item("x"),
                       "INSERT INTO learning_item_study_examples (learning_item_id, "
                       "example_ordinal, darurid, has_audio_marker, created_at_ms) VALUES "
                       "('x', 0, '', 0, 0)",
                       "CHECK constraint failed"},
        ConstraintCase{"source without a storage key", "",
                       "INSERT INTO sources (id, media_kind, title, media_path, content_hash, "
                       "file_size_bytes, revision, imported_at_ms, updated_at_ms, "
                       "media_storage_key) VALUES ('s', 'AUDIO', 't', 'p', '" +
                           kHash + "', 1, 0, 0, 0, '')",
                       "SOURCE_STORAGE_KEY_REQUIRED"},
        ConstraintCase{"track without a storage key", kSource, track("t", nullptr, "", kHash),
                       "SUBTITLE_STORAGE_KEY_REQUIRED"},
        ConstraintCase{"track manifest hash in upper case", kSource,
                       track("t", nullptr, "k", std::string(63, 'a') + "A"),
                       "SUBTITLE_CUE_MANIFEST_REQUIRED"},
        ConstraintCase{"manifest hash cleared", kSource + track("t", nullptr, "k", kHash),
                       "UPDATE subtitle_tracks SET cue_manifest_hash = NULL",
                       "SUBTITLE_CUE_MANIFEST_REQUIRED"},
        ConstraintCase{"second active track of a slot", kSource + track("t1", nullptr, "k", kHash),
                       track("t2", "", "k", kHash), "UNIQUE constraint failed"},
        ConstraintCase{"retired track beside the active one",
                       kSource + track("t1", nullptr, "k", kHash),
                       track("t2", nullptr, "k", kHash, 0), nullptr},
        ConstraintCase{"subtitle asset without a track", kSource,
                       "INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, "
                       "created_at_ms, content_hash, file_size_bytes, source_id) VALUES "
                       "('a', 1, 'SUBTITLE', 'n', 0, '" +
                           kHash + "', 1, 's')",
                       "CHECK constraint failed"},
        ConstraintCase{"dictionary asset with a source", kSource,
                       "INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, "
                       "created_at_ms, content_hash, file_size_bytes, source_id, dictionary_id) "
                       "VALUES ('a', 1, 'DICTIONARY', 'n', 0, '" +
                           kHash + "', 1, 's', 'd')",
                       "CHECK constraint failed"},
        ConstraintCase{"half-published manifest", kSource,
                       "INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, "
                       "created_at_ms, content_hash, file_size_bytes, source_id, "
                       "manifest_protocol_version) VALUES ('a', 1, 'MEDIA', 'n', 0, '" +
                           kHash + "', 1, 's', 1)",
                       "CHECK constraint failed"},
        ConstraintCase{"first segment with a previous hash",
                       "INSERT INTO sync_workspaces VALUES ('w', 'e', 1, zeroblob(32), "
                       "zeroblob(32), 'd', 'CREATED', 0, 0);"
                       "INSERT INTO sync_devices VALUES ('w', 'd', 1, 'WORKSPACE_KEY_VERIFIED', "
                       "NULL, 0, 0);",
                       "INSERT INTO sync_local_segments VALUES (randomblob(32), 'w', 'e', 'd', "
                       "'seg', 1, randomblob(32), 'r', x'00', x'00', 1, 1, 'PREPARED', 0, NULL)",
                       "CHECK constraint failed"},
        ConstraintCase{"confirmed segment without its time",
                       "INSERT INTO sync_workspaces VALUES ('w', 'e', 1, zeroblob(32), "
                       "zeroblob(32), 'd', 'CREATED', 0, 0);"
                       "INSERT INTO sync_devices VALUES ('w', 'd', 1, 'WORKSPACE_KEY_VERIFIED', "
                       "NULL, 0, 0);",
                       "INSERT INTO sync_local_segments VALUES (randomblob(32), 'w', 'e', 'd', "
                       "'seg', 1, NULL, 'r', x'00', x'00', 1, 1, 'CONFIRMED', 0, NULL)",
                       "CHECK constraint failed"},
        ConstraintCase{"fork children out of order",
                       "INSERT INTO sync_workspaces VALUES ('w', 'e', 1, zeroblob(32), "
                       "zeroblob(32), 'd', 'CREATED', 0, 0);",
                       "INSERT INTO sync_conflicts VALUES ('w', 'd', 1, zeroblob(32), 1, "
                       "x'" +
                           std::string(64, '2') + "', x'" + std::string(64, '1') +
                           "', 'FORK', 'OPEN', 0)",
                       "CHECK constraint failed"},
        ConstraintCase{"fork at the chain start with a parent",
                       "INSERT INTO sync_workspaces VALUES ('w', 'e', 1, zeroblob(32), "
                       "zeroblob(32), 'd', 'CREATED', 0, 0);",
                       "INSERT INTO sync_conflicts VALUES ('w', 'd', 1, randomblob(32), 1, "
                       "x'" +
                           std::string(64, '1') + "', x'" + std::string(64, '2') +
                           "', 'FORK', 'OPEN', 0)",
                       "CHECK constraint failed"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

class StateCounts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(schema::create_current_schema(db_.connection())); }
  // learning, known, unlearned, suspended, archived, updated_at_ms
  std::string counts() {
    return *db_.text(
        "SELECT json_array(learning, known, unlearned, suspended, archived, "
        "updated_at_ms) FROM learning_item_state_counts");
  }
  SchemaDatabase db_;
};

TEST_F(StateCounts, FollowEveryChangeOfItemsAndCards) {
  db_.exec(item("x"));
  EXPECT_EQ(counts(), "[1,0,1,0,0,10]");
  // A card never reviewed changes the item's time but no count.
  db_.exec(card("c", "x"));
  EXPECT_EQ(counts(), "[1,0,1,0,0,10]");
  EXPECT_EQ(db_.integer("SELECT updated_at_ms FROM learning_item_status_projection"), 20);
  // A review of a disabled card still counts.
  db_.exec("UPDATE review_cards SET is_enabled = 0");
  db_.exec("UPDATE review_cards SET last_reviewed_at_ms = 15, updated_at_ms = 30");
  EXPECT_EQ(counts(), "[1,0,0,0,0,30]");
  db_.exec("UPDATE learning_items SET state = 'KNOWN', updated_at_ms = 40");
  EXPECT_EQ(counts(), "[0,1,0,0,0,40]");
  db_.exec("UPDATE learning_items SET state = 'ARCHIVED', updated_at_ms = 35");
  EXPECT_EQ(counts(), "[0,0,0,0,1,40]");
  db_.exec(item("y", "SUSPENDED"));
  EXPECT_EQ(counts(), "[0,0,0,1,1,40]");
  db_.exec("DELETE FROM learning_items");
  EXPECT_EQ(counts(), "[0,0,0,0,0,40]");
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM learning_item_status_projection"), 0);
}

TEST_F(StateCounts, DeletingAnItemRemovesEverythingThatBelongsToIt) {
  db_.exec(item("x") + item("n") + card("c", "x"));
  db_.exec(
      "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, elapsed_ms, "
      "base_card_revision, result_card_revision, previous_due_at_ms, scheduled_due_at_ms, "
      "stability, difficulty, interval_days, algorithm_revision, created_at_ms) VALUES "
      "('e', 'c', 'GOOD', 5, 0, 0, 1, 0, 9, 1.0, 1.0, 1.0, 'r', 0);"
      "INSERT INTO tags VALUES ('t', 'T', 't', 0);"
      "INSERT INTO learning_item_tags VALUES ('x', 't', 0);"
      "INSERT INTO occurrences (id, learning_item_id, sentence, created_at_ms) VALUES "
      "('o', 'x', 's', 0);"
      "INSERT INTO learning_item_evidence VALUES ('ev', 'x', 'k', NULL, NULL, 'm', 0);"
      "INSERT INTO learning_item_study_examples (learning_item_id, example_ordinal, darurid, "
      "has_audio_marker, created_at_ms) VALUES ('x', 0, 'd', 0, 0);"
      "INSERT INTO learning_item_choice_neighbors VALUES "
      "('x', 'WORD_LIST', 'FORM', 0, 'n', 'n', '', 1, 0), "
      "('n', 'WORD_LIST', 'FORM', 0, 'x', 'w', '', 1, 0);");
  db_.exec("DELETE FROM learning_items WHERE id = 'x'");
  for (const char* table : {"review_cards", "review_events", "learning_item_tags", "occurrences",
                            "learning_item_evidence", "learning_item_study_examples"}) {
    EXPECT_EQ(db_.integer(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  EXPECT_EQ(db_.texts("SELECT learning_item_id || ':' || COALESCE(neighbor_item_id, '-') "
                      "FROM learning_item_choice_neighbors"),
            (std::vector<std::string>{"n:-"}));
}

TEST(VideoExampleSchema, IsCreatedOnDemandAndFollowsItsSubtitles) {
  SchemaDatabase db;
  ASSERT_TRUE(schema::create_current_schema(db.connection()));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_schema WHERE name LIKE 'local_video_example%'"),
            0);
  ASSERT_TRUE(library::video_examples::ensure_schema(db.connection()));
  ASSERT_TRUE(library::video_examples::ensure_schema(db.connection()));
  EXPECT_EQ(db.texts("SELECT name FROM sqlite_schema WHERE name LIKE 'local_video_example%' "
                     "ORDER BY name"),
            (std::vector<std::string>{"local_video_example_cues", "local_video_example_tokens",
                                      "local_video_example_tokens_by_cue",
                                      "local_video_example_tracks"}));
  db.exec(kSource + track("t", nullptr, "k", kHash));
  db.exec(
      "INSERT INTO subtitle_cues VALUES ('t', 1, 0, 5, 'Hi');"
      "INSERT INTO local_video_example_tracks (track_id, content_hash) VALUES ('t', 'h');"
      "INSERT INTO local_video_example_cues VALUES ('t', 1, 'Hi', NULL);"
      "INSERT INTO local_video_example_tokens VALUES ('hi', 't', 1);");
  db.exec("DELETE FROM subtitle_tracks");
  EXPECT_EQ(db.integer("SELECT (SELECT COUNT(*) FROM local_video_example_tracks) + "
                       "(SELECT COUNT(*) FROM local_video_example_cues) + "
                       "(SELECT COUNT(*) FROM local_video_example_tokens)"),
            0);

  db.exec(
      "DROP TABLE local_video_example_tokens; CREATE VIEW local_video_example_tokens AS "
      "SELECT 1");
  auto failed = library::video_examples::ensure_schema(db.connection());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), CoreError::database_operation("本地视频例句索引操作失败"));
}

}  // namespace
}  // namespace korvale::learning
