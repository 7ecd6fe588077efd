#include "learning/duplicate_merge.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "learning/identity.hpp"
#include "schema_database.hpp"
#include "write_faults.hpp"

namespace korvale::learning {
namespace {

using repository::merge_duplicate_item;
using testing::SchemaDatabase;

std::string q(std::string_view text) {
  return "'" + std::string(text) + "'";
}
std::string q_or_null(const char* text) {
  return text ? q(text) : "NULL";
}

// The item columns the merge combines; every item gets its own key so both rows may be active.
struct ItemRow {
  const char* id;
  const char* meaning = nullptr;
  const char* state = "LEARNING";
  int64_t revision = 1;
  const char* dictionary_id = nullptr;
  int64_t ordinal = 0;
  int64_t created = 100;
  int64_t updated = 200;
};

std::string insert(const ItemRow& row) {
  return "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag, "
         "user_meaning, state, revision, dictionary_id, dictionary_entry_ordinal, created_at_ms, "
         "updated_at_ms, semantic_key, importance, user_note) VALUES (" +
         q(row.id) + ", 'WORD', " + q(row.id) + ", " + q(row.id) + ", 'en', " +
         q_or_null(row.meaning) + ", " + q(row.state) + ", " + std::to_string(row.revision) + ", " +
         q_or_null(row.dictionary_id) + ", " +
         (row.dictionary_id ? std::to_string(row.ordinal) : "NULL") + ", " +
         std::to_string(row.created) + ", " + std::to_string(row.updated) + ", " +
         q(std::string("key-") + row.id) + ", 3, " + q(std::string("note of ") + row.id) + ");";
}

class DuplicateMerge : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(schema::create_current_schema(db_.connection())); }
  Status merge(const char* canonical, const char* duplicate,
               std::string_view reason = repository::kMigrationDuplicate, int64_t at = 500) {
    return merge_duplicate_item(db_.connection(), canonical, duplicate, "shared-key", at, reason);
  }
  SchemaDatabase db_;
};

struct MergeValuesCase {
  const char* name;
  ItemRow canonical;
  ItemRow duplicate;
  std::string_view reason;
  // meaning|state|revision|dictionary|ordinal|created|updated of the canonical row afterwards
  const char* expected;
};

class MergedValues : public DuplicateMerge,
                     public ::testing::WithParamInterface<MergeValuesCase> {};

TEST_P(MergedValues, CombineTheTwoRowsIntoTheCanonicalOne) {
  const auto& c = GetParam();
  db_.exec(insert(c.canonical) + insert(c.duplicate));
  auto merged = merge(c.canonical.id, c.duplicate.id, c.reason);
  ASSERT_TRUE(merged) << c.name << ": " << merged.error().message;
  EXPECT_EQ(db_.text("SELECT COALESCE(user_meaning, '-') || '|' || state || '|' || revision || '|' "
                     "|| COALESCE(dictionary_id, '-') || '|' || "
                     "COALESCE(dictionary_entry_ordinal, '-') || '|' || created_at_ms || '|' || "
                     "updated_at_ms FROM learning_items WHERE id = " +
                     q(c.canonical.id)),
            c.expected)
      << c.name;
  // Everything else stays the canonical's.
  EXPECT_EQ(db_.text("SELECT surface || '|' || importance || '|' || user_note || '|' || "
                     "semantic_key FROM learning_items"),
            std::string(c.canonical.id) + "|3|note of " + c.canonical.id + "|key-" + c.canonical.id)
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Learning, MergedValues,
    ::testing::Values(MergeValuesCase{"blank canonical meaning takes the duplicate's, trimmed",
                                      {.id = "a", .meaning = "  "},
                                      {.id = "b", .meaning = " big "},
                                      repository::kMigrationDuplicate,
                                      "big|LEARNING|2|-|-|100|200"},
                      MergeValuesCase{"both meanings blank",
                                      {.id = "a", .meaning = " "},
                                      {.id = "b"},
                                      repository::kMigrationDuplicate,
                                      "-|LEARNING|2|-|-|100|200"},
                      MergeValuesCase{"canonical meaning wins",
                                      {.id = "a", .meaning = " own"},
                                      {.id = "b", .meaning = "other"},
                                      repository::kMigrationDuplicate,
                                      "own|LEARNING|2|-|-|100|200"},
                      MergeValuesCase{"missing reference taken as a pair",
                                      {.id = "a"},
                                      {.id = "b", .dictionary_id = "oxford", .ordinal = 7},
                                      repository::kMigrationDuplicate,
                                      "-|LEARNING|2|oxford|7|100|200"},
                      MergeValuesCase{"canonical reference kept",
                                      {.id = "a", .dictionary_id = "d1", .ordinal = 2},
                                      {.id = "b", .dictionary_id = "x", .ordinal = 9},
                                      repository::kMigrationDuplicate,
                                      "-|LEARNING|2|d1|2|100|200"},
                      MergeValuesCase{
                          "newer duplicate's state, earliest creation, latest change",
                          {.id = "a", .state = "KNOWN", .created = 50, .updated = 60},
                          {.id = "b", .state = "SUSPENDED", .created = 40, .updated = 70},
                          repository::kMigrationDuplicate,
                          "-|SUSPENDED|2|-|-|40|70"},
                      MergeValuesCase{"equal change times: the greater id wins",
                                      {.id = "a", .state = "KNOWN"},
                                      {.id = "b", .state = "SUSPENDED"},
                                      repository::kMigrationDuplicate,
                                      "-|SUSPENDED|2|-|-|100|200"},
                      MergeValuesCase{"equal change times: a smaller duplicate id loses",
                                      {.id = "b", .state = "KNOWN"},
                                      {.id = "a", .state = "SUSPENDED"},
                                      repository::kMigrationDuplicate,
                                      "-|KNOWN|2|-|-|100|200"},
                      MergeValuesCase{"an archived canonical becomes active again",
                                      {.id = "a", .state = "ARCHIVED", .updated = 150},
                                      {.id = "b", .state = "LEARNING"},
                                      repository::kSyncConcurrentCreate,
                                      "-|LEARNING|1|-|-|100|200"},
                      MergeValuesCase{"migration raises the larger revision",
                                      {.id = "a", .revision = 4},
                                      {.id = "b", .revision = 9},
                                      repository::kMigrationDuplicate,
                                      "-|LEARNING|10|-|-|100|200"},
                      MergeValuesCase{"sync keeps the larger revision",
                                      {.id = "a", .revision = 4},
                                      {.id = "b", .revision = 9},
                                      repository::kSyncConcurrentCreate,
                                      "-|LEARNING|9|-|-|100|200"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(DuplicateMerge, RefusesAnUnknownReasonOrAnUnboundedRevisionBeforeWriting) {
  db_.exec(insert({.id = "a"}) +
           insert({.id = "b", .revision = std::numeric_limits<int64_t>::max()}));
  const auto before = db_.texts("SELECT id || revision FROM learning_items ORDER BY id");
  for (std::string_view reason : {"migration_duplicate", "SYNC", ""}) {
    auto merged = merge("a", "b", reason);
    ASSERT_FALSE(merged) << reason;
    EXPECT_EQ(merged.error(), CoreError::database_operation("学习项别名原因无效"));
  }
  auto overflow = merge("a", "b");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), CoreError::database_operation("重复学习项版本超过上限"));
  auto missing = merge("a", "nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), CoreError::database_operation("读取重复学习项元数据失败"));
  EXPECT_EQ(db_.texts("SELECT id || revision FROM learning_items ORDER BY id"), before);
}

TEST_F(DuplicateMerge, EvidenceOccurrencesAndTagsMoveOrCollapseIntoOneCopy) {
  db_.exec(insert({.id = "a"}) + insert({.id = "b"}));
  const std::string shared_key = identity::derive_evidence_id("oxford", 1, std::nullopt);
  db_.exec(
      "INSERT INTO learning_item_evidence VALUES "
      "('ev-a', 'a', " +
      q(shared_key) +
      ", 'oxford', 1, NULL, 0), "
      "('ev-b', 'b', " +
      q(shared_key) +
      ", 'oxford', 1, NULL, 0), "
      "('ev-only-b', 'b', 'k2', NULL, NULL, 'meaning', 0)");
  // Identical occurrences (NULLs included): the smaller id survives, whichever item had it.
  db_.exec(
      "INSERT INTO occurrences (id, learning_item_id, source_id, sentence, start_ms, end_ms, "
      "created_at_ms) VALUES "
      "('o2', 'a', NULL, 'same', 1, 2, 0), ('o1', 'b', NULL, 'same', 1, 2, 0), "
      "('o3', 'a', 'film', 'other', NULL, NULL, 0), ('o4', 'b', 'film', 'other', NULL, NULL, 5), "
      "('o5', 'b', 'film', 'new', NULL, NULL, 0)");
  db_.exec(
      "INSERT INTO tags VALUES ('t1', 'T1', 't1', 0), ('t2', 'T2', 't2', 0);"
      "INSERT INTO learning_item_tags VALUES ('a', 't1', 30), ('b', 't1', 10), ('b', 't2', 20)");
  db_.exec(
      "INSERT INTO learning_item_study_examples (learning_item_id, example_ordinal, "
      "darurid, has_audio_marker, created_at_ms) VALUES ('b', 0, 'dropped', 0, 0)");
  ASSERT_TRUE(merge("a", "b"));
  EXPECT_EQ(
      db_.texts("SELECT id || ':' || learning_item_id FROM learning_item_evidence ORDER BY id"),
      (std::vector<std::string>{"ev-a:a", "ev-only-b:a"}));
  EXPECT_EQ(db_.texts("SELECT id || ':' || learning_item_id FROM occurrences ORDER BY id"),
            (std::vector<std::string>{"o1:a", "o3:a", "o5:a"}));
  EXPECT_EQ(db_.texts("SELECT learning_item_id || tag_id || ':' || added_at_ms "
                      "FROM learning_item_tags ORDER BY tag_id"),
            (std::vector<std::string>{"at1:10", "at2:20"}));
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM learning_item_study_examples"), 0);
  EXPECT_EQ(db_.texts("SELECT id FROM learning_items"), (std::vector<std::string>{"a"}));
}

std::string card(const char* id, const char* item, const char* kind, int64_t revision,
                 const char* last_reviewed, int64_t created, int64_t updated) {
  return "INSERT INTO review_cards (id, learning_item_id, kind, fsrs_version, due_at_ms, "
         "stability, difficulty, last_reviewed_at_ms, revision, is_enabled, created_at_ms, "
         "updated_at_ms) VALUES (" +
         q(id) + ", " + q(item) + ", " + q(kind) + ", " + q(std::string("v-") + id) + ", " +
         std::to_string(updated + 1) + ", " + (last_reviewed ? "2.5, 5.0, " : "NULL, NULL, ") +
         (last_reviewed ? last_reviewed : "NULL") + ", " + std::to_string(revision) + ", 1, " +
         std::to_string(created) + ", " + std::to_string(updated) + ");";
}

TEST_F(DuplicateMerge, CardsKeepTheNewerScheduleAndAliasesNeverChain) {
  db_.exec(insert({.id = "a"}) + insert({.id = "b"}) + insert({.id = "c"}));
  // Same kind, equal revisions: the duplicate card is newer by its last review only.
  db_.exec(card("ca", "a", "MEANING_RECALL", 2, "10", 5, 50) +
           card("cb", "b", "MEANING_RECALL", 2, "20", 7, 40) +
           card("cb-spell", "b", "SPELLING", 1, nullptr, 0, 0) +
           card("cc", "c", "MEANING_RECALL", 1, nullptr, 0, 0));
  db_.exec(
      "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, elapsed_ms, "
      "base_card_revision, result_card_revision, previous_due_at_ms, scheduled_due_at_ms, "
      "stability, difficulty, interval_days, algorithm_revision, created_at_ms) VALUES "
      "('e1', 'cb', 'GOOD', 20, 0, 1, 2, 0, 30, 1.0, 5.0, 1.0, 'r', 20)");
  // Earlier merges: c was folded into b, and an alias row for b itself already exists.
  db_.exec(
      "INSERT INTO learning_item_aliases VALUES ('old-c', 'b', 'k', 'MIGRATION_DUPLICATE', 1), "
      "('b', 'c', 'k', 'MIGRATION_DUPLICATE', 3);"
      "INSERT INTO review_card_aliases VALUES ('old-cb', 'cb', 'MIGRATION_DUPLICATE', 1)");
  ASSERT_TRUE(merge("a", "b", repository::kSyncConcurrentCreate, 900));

  EXPECT_EQ(db_.texts("SELECT id || '|' || learning_item_id || '|' || fsrs_version || '|' || "
                      "last_reviewed_at_ms || '|' || created_at_ms || '|' || updated_at_ms "
                      "FROM review_cards WHERE kind = 'MEANING_RECALL' AND learning_item_id = 'a'"),
            (std::vector<std::string>{"ca|a|v-cb|20|5|40"}));
  EXPECT_EQ(db_.text("SELECT card_id FROM review_events"), "ca");
  EXPECT_EQ(db_.text("SELECT learning_item_id FROM review_cards WHERE id = 'cb-spell'"), "a");
  EXPECT_EQ(db_.texts("SELECT alias_card_id || '>' || canonical_card_id || '|' || reason || '|' "
                      "|| created_at_ms FROM review_card_aliases ORDER BY alias_card_id"),
            (std::vector<std::string>{"cb>ca|SYNC_CONCURRENT_CREATE|900",
                                      "old-cb>ca|MIGRATION_DUPLICATE|1"}));
  EXPECT_EQ(db_.texts("SELECT alias_item_id || '>' || canonical_item_id || '|' || semantic_key || "
                      "'|' || reason || '|' || created_at_ms FROM learning_item_aliases "
                      "ORDER BY alias_item_id"),
            (std::vector<std::string>{"b>a|shared-key|SYNC_CONCURRENT_CREATE|3",
                                      "old-c>a|k|MIGRATION_DUPLICATE|1"}));
}

TEST_F(DuplicateMerge, RecordingsOfTheDuplicateFollowTheCanonicalItem) {
  db_.exec(insert({.id = "a"}) + insert({.id = "b"}));
  db_.exec(
      "INSERT INTO sources (id, media_kind, title, media_path, content_hash, file_size_bytes, "
      "revision, imported_at_ms, updated_at_ms, media_storage_key) VALUES ('s', 'AUDIO', "
      "'t', 'p', " +
      q(std::string(64, 'a')) + ", 1, 0, 0, 0, 'k')");
  db_.exec(
      "INSERT INTO pronunciation_attempts (id, source_id, learning_item_id, recording_path, "
      "recording_storage_key, recording_content_hash, recording_size_bytes, duration_ms, "
      "created_at_ms) VALUES ('p', 's', 'b', 'x', 'k', " +
      q(std::string(64, 'c')) + ", 1, 1, 0)");
  ASSERT_TRUE(merge("a", "b"));
  EXPECT_EQ(db_.text("SELECT learning_item_id FROM pronunciation_attempts"), "a");
}

// Version-5 items: three active ones sharing a key, an archived fourth, and a fifth of its own.
class IdentityStep : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.build_at_version(5);
    const auto row = [](const char* id, const char* surface, const char* tag, const char* state,
                        int64_t created, const char* meaning) {
      return "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag, "
             "user_meaning, state, revision, created_at_ms, updated_at_ms) VALUES (" +
             q(id) + ", 'WORD', " + q(surface) + ", " + q(surface) + ", " + q(tag) + ", " +
             q_or_null(meaning) + ", " + q(state) + ", 1, " + std::to_string(created) + ", " +
             std::to_string(created) + ");";
    };
    db_.exec(row("m2", "apple", "en", "LEARNING", 20, " red ") +
             row("m3", "apple", " EN", "KNOWN", 20, nullptr) +
             row("m1", "apple", "En ", "LEARNING", 10, nullptr) +
             row("m0", "apple", "en", "ARCHIVED", 5, nullptr) +
             row("solo", "pear", "en", "LEARNING", 30, "  "));
  }
  SchemaDatabase db_;
};

TEST_F(IdentityStep, WritesKeysAndEvidenceAndMergesActiveDuplicatesInCreationOrder) {
  ASSERT_TRUE(repository::migrate_v6(db_.connection()));
  EXPECT_EQ(db_.user_version(), 6);
  EXPECT_EQ(
      db_.texts("SELECT id || '|' || language_tag || '|' || semantic_key FROM learning_items "
                "ORDER BY id"),
      (std::vector<std::string>{"m0|en|v1|4:WORD|2:en|5:apple", "m1|en|v1|4:WORD|2:en|5:apple",
                                "solo|en|v1|4:WORD|2:en|4:pear"}));
  EXPECT_EQ(db_.texts("SELECT alias_item_id || '>' || canonical_item_id || '|' || created_at_ms "
                      "FROM learning_item_aliases ORDER BY alias_item_id"),
            (std::vector<std::string>{"m2>m1|20", "m3>m1|20"}));
  // The meaning evidence of m2 moved with the merge; a blank meaning gives none.
  EXPECT_EQ(db_.texts("SELECT learning_item_id || '|' || meaning || '|' || evidence_key "
                      "FROM learning_item_evidence"),
            (std::vector<std::string>{
                "m1|red|" + identity::derive_evidence_id(std::nullopt, std::nullopt, "red")}));
  EXPECT_EQ(db_.text("SELECT state || revision FROM learning_items WHERE id = 'm1'"), "KNOWN3");
}

// Each statement step of the step failing in turn: version 5 as it was, every time.
TEST_F(IdentityStep, AStepFailingAnywhereLeavesVersion5AsItWas) {
  EXPECT_GT(korvale::testing::expect_atomic_under_step_faults(
                db_.connection(), "identity step",
                [&] { return repository::migrate_v6(db_.connection()); }),
            0u);
  EXPECT_EQ(db_.user_version(), 6);
}

TEST_F(IdentityStep, AFailedMergeLeavesVersion5WithoutTheKeyColumn) {
  db_.exec(
      "CREATE TRIGGER injected BEFORE DELETE ON learning_items "
      "BEGIN SELECT RAISE(ABORT, 'x'); END");
  auto migrated = repository::migrate_v6(db_.connection());
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error(), CoreError::database_operation("清理重复学习项失败"));
  EXPECT_FALSE(db_.connection().in_transaction());
  EXPECT_EQ(db_.user_version(), 5);
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM pragma_table_info('learning_items') "
                        "WHERE name = 'semantic_key'"),
            0);
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM learning_items"), 5);
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'learning_item_aliases'"),
            0);
}

}  // namespace
}  // namespace korvale::learning
