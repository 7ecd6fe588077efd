#include "learning/duplicate_merge.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "ids/uuid.hpp"
#include "learning/identity.hpp"
#include "learning/schema/migrations.hpp"
#include "learning/schema/step_runner.hpp"
#include "learning/store_errors.hpp"
#include "text/unicode.hpp"

namespace korvale::learning::repository {
namespace {

using schema::read_rows;

Status fail_with(std::string_view message) {
  return fail(CoreError::database_operation(std::string(message)));
}

// Runs a statement that returns no rows; a failure is the step's message.
Status run(db::Statement&& statement, std::string_view message) {
  if (!statement.execute()) return fail_with(message);
  return {};
}

std::optional<std::string> trimmed_meaning(const std::optional<std::string>& meaning) {
  if (!meaning) return std::nullopt;
  const auto trimmed = text::trim(*meaning);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The merged values, under the canonical id; the identity columns and every column the merge row
// does not carry stay the canonical's.
Result<ItemMergeRow> merge_values(const ItemMergeRow& canonical, const ItemMergeRow& duplicate,
                                  std::string_view reason) {
  ItemMergeRow merged;
  merged.id = canonical.id;
  merged.user_meaning = trimmed_meaning(canonical.user_meaning);
  if (!merged.user_meaning) merged.user_meaning = trimmed_meaning(duplicate.user_meaning);
  const bool duplicate_newer =
      duplicate.updated_at_ms > canonical.updated_at_ms ||
      (duplicate.updated_at_ms == canonical.updated_at_ms && duplicate.id > canonical.id);
  merged.state = duplicate_newer ? duplicate.state : canonical.state;
  // The dictionary reference moves as a pair, never mixed from two rows.
  const auto& reference = canonical.dictionary_id ? canonical : duplicate;
  merged.dictionary_id = reference.dictionary_id;
  merged.dictionary_entry_ordinal = reference.dictionary_entry_ordinal;
  const int64_t larger = std::max(canonical.revision, duplicate.revision);
  const int64_t increment = reason == kMigrationDuplicate ? 1 : 0;
  if (larger > std::numeric_limits<int64_t>::max() - increment) {
    return fail(CoreError::database_operation("重复学习项版本超过上限"));
  }
  merged.revision = larger + increment;
  merged.created_at_ms = std::min(canonical.created_at_ms, duplicate.created_at_ms);
  merged.updated_at_ms = std::max(canonical.updated_at_ms, duplicate.updated_at_ms);
  return merged;
}

Status merge_evidence(db::Connection& connection, std::string_view canonical_id,
                      std::string_view duplicate_id) {
  std::vector<std::pair<std::string, std::string>> rows;  // (id, evidence key)
  {
    auto query = connection.prepared(
        "SELECT id, evidence_key FROM learning_item_evidence WHERE learning_item_id = ?1 "
        "ORDER BY id");
    if (!query.prepared()) return fail_with("准备合并释义证据失败");
    query.bind(1, duplicate_id);
    auto read = read_rows(query, "查询重复释义证据失败", "读取重复释义证据失败",
                          [&](const db::Statement& row) {
                            rows.emplace_back(row.column_text(0), row.column_text(1));
                            return true;
                          });
    if (!read) return read;
  }
  for (const auto& [evidence_id, evidence_key] : rows) {
    // Evidence keys are derived from content, so an equal key is the same evidence.
    auto check = connection.prepared(
        "SELECT EXISTS (SELECT 1 FROM learning_item_evidence "
        "WHERE learning_item_id = ?1 AND evidence_key = ?2)");
    check.bind(1, canonical_id).bind(2, evidence_key);
    auto found = check.step();
    if (!found || !*found) return fail_with("检查重复释义证据失败");
    const bool canonical_has_it = check.column_int64(0) != 0;
    if (canonical_has_it) {
      auto remove = connection.prepared("DELETE FROM learning_item_evidence WHERE id = ?1");
      remove.bind(1, evidence_id);
      if (auto done = run(std::move(remove), "清理重复释义证据失败"); !done) return done;
    } else {
      auto move = connection.prepared(
          "UPDATE learning_item_evidence SET learning_item_id = ?1 WHERE id = ?2");
      move.bind(1, canonical_id).bind(2, evidence_id);
      if (auto done = run(std::move(move), "重映射释义证据失败"); !done) return done;
    }
  }
  return {};
}

struct OccurrenceRow {
  std::string id;
  std::optional<std::string> source_id;
  std::string sentence;
  std::optional<std::string> context_before;
  std::optional<std::string> context_after;
  std::optional<int64_t> start_ms;
  std::optional<int64_t> end_ms;
  std::optional<std::string> cue_id;
};

Status move_occurrence(db::Connection& connection, std::string_view canonical_id,
                       std::string_view occurrence_id, std::string_view message) {
  auto move = connection.prepared("UPDATE occurrences SET learning_item_id = ?1 WHERE id = ?2");
  move.bind(1, canonical_id).bind(2, occurrence_id);
  return run(std::move(move), message);
}

Status delete_occurrence(db::Connection& connection, std::string_view occurrence_id,
                         std::string_view message) {
  auto remove = connection.prepared("DELETE FROM occurrences WHERE id = ?1");
  remove.bind(1, occurrence_id);
  return run(std::move(remove), message);
}

Status merge_occurrences(db::Connection& connection, std::string_view canonical_id,
                         std::string_view duplicate_id) {
  std::vector<OccurrenceRow> rows;
  {
    auto query = connection.prepared(
        "SELECT id, source_id, sentence, context_before, context_after, start_ms, end_ms, cue_id "
        "FROM occurrences WHERE learning_item_id = ?1 ORDER BY created_at_ms, id");
    if (!query.prepared()) return fail_with("准备合并学习语境失败");
    query.bind(1, duplicate_id);
    auto read = read_rows(
        query, "查询重复学习语境失败", "读取重复学习语境失败", [&](const db::Statement& row) {
          rows.push_back({std::string(row.column_text(0)), row.column_optional_text(1),
                          std::string(row.column_text(2)), row.column_optional_text(3),
                          row.column_optional_text(4), row.column_optional_int64(5),
                          row.column_optional_int64(6), row.column_optional_text(7)});
          return true;
        });
    if (!read) return read;
  }
  for (const auto& occurrence : rows) {
    std::optional<std::string> match;
    {
      // IS, so that two absent values match.
      auto find = connection.prepared(
          "SELECT id FROM occurrences WHERE learning_item_id = ?1 AND source_id IS ?2 "
          "AND sentence = ?3 AND context_before IS ?4 AND context_after IS ?5 "
          "AND start_ms IS ?6 AND end_ms IS ?7 AND cue_id IS ?8 "
          "ORDER BY id COLLATE BINARY LIMIT 1");
      find.bind(1, canonical_id)
          .bind(2, occurrence.source_id)
          .bind(3, occurrence.sentence)
          .bind(4, occurrence.context_before)
          .bind(5, occurrence.context_after)
          .bind(6, occurrence.start_ms)
          .bind(7, occurrence.end_ms)
          .bind(8, occurrence.cue_id);
      auto found = find.step();
      if (!found) return fail_with("检查重复学习语境失败");
      if (*found) match = std::string(find.column_text(0));
    }
    if (!match) {
      if (auto done =
              move_occurrence(connection, canonical_id, occurrence.id, "重映射学习语境失败");
          !done) {
        return done;
      }
    } else if (*match > occurrence.id) {
      // Of two equal occurrences the smaller id survives, whichever item it came from.
      if (auto done = delete_occurrence(connection, *match, "替换重复学习语境规范标识失败");
          !done) {
        return done;
      }
      if (auto done =
              move_occurrence(connection, canonical_id, occurrence.id, "重映射规范学习语境失败");
          !done) {
        return done;
      }
    } else if (auto done = delete_occurrence(connection, occurrence.id, "清理重复学习语境失败");
               !done) {
      return done;
    }
  }
  return {};
}

Status merge_tags(db::Connection& connection, std::string_view canonical_id,
                  std::string_view duplicate_id) {
  auto copy = connection.prepared(
      "INSERT INTO learning_item_tags (learning_item_id, tag_id, added_at_ms) "
      "SELECT ?1, tag_id, added_at_ms FROM learning_item_tags WHERE learning_item_id = ?2 "
      "ON CONFLICT (learning_item_id, tag_id) DO UPDATE SET "
      "added_at_ms = MIN(learning_item_tags.added_at_ms, excluded.added_at_ms)");
  copy.bind(1, canonical_id).bind(2, duplicate_id);
  if (auto done = run(std::move(copy), "合并重复学习项标签失败"); !done) return done;
  auto remove = connection.prepared("DELETE FROM learning_item_tags WHERE learning_item_id = ?1");
  remove.bind(1, duplicate_id);
  return run(std::move(remove), "清理重复学习项标签失败");
}

struct CardRow {
  std::string id;
  std::string kind;
  std::string fsrs_version;
  int64_t due_at_ms = 0;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<int64_t> last_reviewed_at_ms;
  int64_t revision = 0;
  int64_t is_enabled = 0;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;

  // An absent last review compares as -1.
  static constexpr int64_t kNeverReviewed = -1;
};

constexpr std::string_view kCardColumns =
    "id, kind, fsrs_version, due_at_ms, stability, difficulty, last_reviewed_at_ms, revision, "
    "is_enabled, created_at_ms, updated_at_ms";

CardRow read_card(const db::Statement& row) {
  return {std::string(row.column_text(0)),
          std::string(row.column_text(1)),
          std::string(row.column_text(2)),
          row.column_int64(3),
          row.column_optional_double(4),
          row.column_optional_double(5),
          row.column_optional_int64(6),
          row.column_int64(7),
          row.column_int64(8),
          row.column_int64(9),
          row.column_int64(10)};
}

Status fold_card_into(db::Connection& connection, const CardRow& canonical,
                      const CardRow& duplicate, int64_t timestamp_ms, std::string_view reason) {
  const int64_t duplicate_last = duplicate.last_reviewed_at_ms.value_or(CardRow::kNeverReviewed);
  const int64_t canonical_last = canonical.last_reviewed_at_ms.value_or(CardRow::kNeverReviewed);
  const bool duplicate_newer =
      std::tie(duplicate.revision, duplicate_last, duplicate.updated_at_ms, duplicate.created_at_ms,
               duplicate.id) > std::tie(canonical.revision, canonical_last, canonical.updated_at_ms,
                                        canonical.created_at_ms, canonical.id);
  if (duplicate_newer) {
    auto copy = connection.prepared(
        "UPDATE review_cards SET fsrs_version = ?1, due_at_ms = ?2, stability = ?3, "
        "difficulty = ?4, last_reviewed_at_ms = ?5, revision = ?6, is_enabled = ?7, "
        "updated_at_ms = ?8 WHERE id = ?9");
    copy.bind(1, duplicate.fsrs_version)
        .bind(2, duplicate.due_at_ms)
        .bind(3, duplicate.stability)
        .bind(4, duplicate.difficulty)
        .bind(5, duplicate.last_reviewed_at_ms)
        .bind(6, duplicate.revision)
        .bind(7, duplicate.is_enabled)
        .bind(8, duplicate.updated_at_ms)
        .bind(9, canonical.id);
    if (auto done = run(std::move(copy), "保留较新复习卡状态失败"); !done) return done;
  }
  auto events = connection.prepared("UPDATE review_events SET card_id = ?1 WHERE card_id = ?2");
  events.bind(1, canonical.id).bind(2, duplicate.id);
  if (auto done = run(std::move(events), "重映射复习事件失败"); !done) return done;
  auto redirect = connection.prepared(
      "UPDATE review_card_aliases SET canonical_card_id = ?1 WHERE canonical_card_id = ?2");
  redirect.bind(1, canonical.id).bind(2, duplicate.id);
  if (auto done = run(std::move(redirect), "重定向复习卡别名失败"); !done) return done;
  auto alias = connection.prepared(
      "INSERT INTO review_card_aliases (alias_card_id, canonical_card_id, reason, created_at_ms) "
      "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (alias_card_id) DO UPDATE SET "
      "canonical_card_id = excluded.canonical_card_id, reason = excluded.reason, "
      "created_at_ms = MIN(review_card_aliases.created_at_ms, excluded.created_at_ms)");
  alias.bind(1, duplicate.id).bind(2, canonical.id).bind(3, reason).bind(4, timestamp_ms);
  if (auto done = run(std::move(alias), "记录重复复习卡别名失败"); !done) return done;
  auto remove = connection.prepared("DELETE FROM review_cards WHERE id = ?1");
  remove.bind(1, duplicate.id);
  return run(std::move(remove), "清理重复复习卡失败");
}

}  // namespace

Result<ItemMergeRow> read_item_merge_row(db::Connection& connection, std::string_view item_id) {
  auto query = connection.prepared(
      "SELECT id, user_meaning, state, revision, dictionary_id, dictionary_entry_ordinal, "
      "created_at_ms, updated_at_ms FROM learning_items WHERE id = ?1");
  query.bind(1, item_id);
  auto found = query.step();
  if (!found || !*found) return fail(CoreError::database_operation("读取重复学习项元数据失败"));
  return ItemMergeRow{std::string(query.column_text(0)),
                      query.column_optional_text(1),
                      std::string(query.column_text(2)),
                      query.column_int64(3),
                      query.column_optional_text(4),
                      query.column_optional_int64(5),
                      query.column_int64(6),
                      query.column_int64(7)};
}

Status merge_duplicate_review_cards(db::Connection& connection, std::string_view canonical_id,
                                    std::string_view duplicate_id, int64_t timestamp_ms,
                                    std::string_view reason) {
  std::vector<CardRow> cards;
  {
    static const std::string kSql = "SELECT " + std::string(kCardColumns) +
                                    " FROM review_cards WHERE learning_item_id = ?1 "
                                    "ORDER BY kind, id";
    auto query = connection.prepared(kSql);
    if (!query.prepared()) return fail_with("准备读取重复复习卡失败");
    query.bind(1, duplicate_id);
    auto read =
        read_rows(query, "查询重复复习卡失败", "读取重复复习卡失败", [&](const db::Statement& row) {
          cards.push_back(read_card(row));
          return true;
        });
    if (!read) return read;
  }
  for (const auto& duplicate : cards) {
    std::optional<CardRow> counterpart;
    {
      static const std::string kSql =
          "SELECT " + std::string(kCardColumns) +
          " FROM review_cards WHERE learning_item_id = ?1 AND kind = ?2";
      auto query = connection.prepared(kSql);
      query.bind(1, canonical_id).bind(2, duplicate.kind);
      auto found = query.step();
      if (!found) return fail_with("读取同型复习卡失败");
      if (*found) counterpart = read_card(query);
    }
    if (!counterpart) {
      auto move =
          connection.prepared("UPDATE review_cards SET learning_item_id = ?1 WHERE id = ?2");
      move.bind(1, canonical_id).bind(2, duplicate.id);
      if (auto done = run(std::move(move), "重映射复习卡失败"); !done) return done;
      continue;
    }
    if (auto done = fold_card_into(connection, *counterpart, duplicate, timestamp_ms, reason);
        !done) {
      return done;
    }
  }
  return {};
}

Status merge_duplicate_item(db::Connection& connection, std::string_view canonical_id,
                            std::string_view duplicate_id, std::string_view semantic_key,
                            int64_t timestamp_ms, std::string_view reason) {
  if (reason != kMigrationDuplicate && reason != kSyncConcurrentCreate) {
    return fail_with("学习项别名原因无效");
  }
  auto canonical = read_item_merge_row(connection, canonical_id);
  if (!canonical) return fail(std::move(canonical.error()));
  auto duplicate = read_item_merge_row(connection, duplicate_id);
  if (!duplicate) return fail(std::move(duplicate.error()));
  auto merged = merge_values(*canonical, *duplicate, reason);
  if (!merged) return fail(std::move(merged.error()));

  // The state is written once the duplicate row is gone: until then both rows carry the key, and
  // making an archived canonical active next to an active duplicate would break the one-active-
  // item-per-key index.
  {
    auto update = connection.prepared(
        "UPDATE learning_items SET user_meaning = ?1, revision = ?2, dictionary_id = ?3, "
        "dictionary_entry_ordinal = ?4, created_at_ms = ?5, updated_at_ms = ?6 WHERE id = ?7");
    update.bind(1, merged->user_meaning)
        .bind(2, merged->revision)
        .bind(3, merged->dictionary_id)
        .bind(4, merged->dictionary_entry_ordinal)
        .bind(5, merged->created_at_ms)
        .bind(6, merged->updated_at_ms)
        .bind(7, canonical_id);
    if (auto done = run(std::move(update), "合并重复学习项元数据失败"); !done) return done;
  }
  if (auto done = merge_evidence(connection, canonical_id, duplicate_id); !done) return done;
  if (auto done = merge_occurrences(connection, canonical_id, duplicate_id); !done) return done;
  if (auto done = merge_tags(connection, canonical_id, duplicate_id); !done) return done;
  if (auto done = merge_duplicate_review_cards(connection, canonical_id, duplicate_id, timestamp_ms,
                                               reason);
      !done) {
    return done;
  }
  {
    auto attempts = connection.prepared(
        "UPDATE pronunciation_attempts SET learning_item_id = ?1 WHERE learning_item_id = ?2");
    attempts.bind(1, canonical_id).bind(2, duplicate_id);
    if (auto done = run(std::move(attempts), "重映射跟读记录学习项失败"); !done) return done;
  }
  {
    // Aliases never chain: whatever pointed at the duplicate now points at the canonical item.
    auto redirect = connection.prepared(
        "UPDATE learning_item_aliases SET canonical_item_id = ?1 WHERE canonical_item_id = ?2");
    redirect.bind(1, canonical_id).bind(2, duplicate_id);
    if (auto done = run(std::move(redirect), "重定向学习项别名失败"); !done) return done;
  }
  {
    auto alias = connection.prepared(
        "INSERT INTO learning_item_aliases "
        "(alias_item_id, canonical_item_id, semantic_key, reason, created_at_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (alias_item_id) DO UPDATE SET "
        "canonical_item_id = excluded.canonical_item_id, semantic_key = excluded.semantic_key, "
        "reason = excluded.reason, "
        "created_at_ms = MIN(learning_item_aliases.created_at_ms, excluded.created_at_ms)");
    alias.bind(1, duplicate_id)
        .bind(2, canonical_id)
        .bind(3, semantic_key)
        .bind(4, reason)
        .bind(5, timestamp_ms);
    if (auto done = run(std::move(alias), "记录重复学习项别名失败"); !done) return done;
  }
  {
    auto remove = connection.prepared("DELETE FROM learning_items WHERE id = ?1");
    remove.bind(1, duplicate_id);
    if (auto done = run(std::move(remove), "清理重复学习项失败"); !done) return done;
  }
  auto state =
      connection.prepared("UPDATE learning_items SET state = ?1 WHERE id = ?2 AND state IS NOT ?1");
  state.bind(1, merged->state).bind(2, canonical_id);
  return run(std::move(state), "合并重复学习项元数据失败");
}

namespace {

constexpr std::string_view kIdentityTables = R"sql(
ALTER TABLE learning_items ADD COLUMN semantic_key TEXT;
CREATE TABLE learning_item_evidence (
  id TEXT PRIMARY KEY,
  learning_item_id TEXT NOT NULL,
  evidence_key TEXT NOT NULL,
  dictionary_id TEXT,
  dictionary_entry_ordinal INTEGER CHECK (dictionary_entry_ordinal >= 0),
  meaning TEXT,
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  FOREIGN KEY (learning_item_id) REFERENCES learning_items(id) ON DELETE CASCADE,
  UNIQUE (learning_item_id, evidence_key),
  CHECK ((dictionary_id IS NULL) = (dictionary_entry_ordinal IS NULL)),
  CHECK (dictionary_id IS NOT NULL OR meaning IS NOT NULL)
) STRICT;
CREATE TABLE learning_item_aliases (
  alias_item_id TEXT PRIMARY KEY,
  canonical_item_id TEXT NOT NULL,
  semantic_key TEXT NOT NULL,
  reason TEXT NOT NULL CHECK (reason IN ('MIGRATION_DUPLICATE', 'SYNC_CONCURRENT_CREATE')),
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  FOREIGN KEY (canonical_item_id) REFERENCES learning_items(id) ON DELETE RESTRICT,
  CHECK (alias_item_id != canonical_item_id)
) STRICT;
CREATE TABLE review_card_aliases (
  alias_card_id TEXT PRIMARY KEY,
  canonical_card_id TEXT NOT NULL,
  reason TEXT NOT NULL CHECK (reason IN ('MIGRATION_DUPLICATE', 'SYNC_CONCURRENT_CREATE')),
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0),
  FOREIGN KEY (canonical_card_id) REFERENCES review_cards(id) ON DELETE RESTRICT,
  CHECK (alias_card_id != canonical_card_id)
) STRICT;
CREATE TABLE request_replays (
  client_request_id TEXT PRIMARY KEY,
  operation TEXT NOT NULL,
  response_json TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL CHECK (created_at_ms >= 0)
) STRICT;
)sql";

// Runs only after every key is written and every merge is done.
constexpr std::string_view kIdentityConstraints = R"sql(
CREATE UNIQUE INDEX learning_items_active_semantic_key
  ON learning_items(semantic_key) WHERE state != 'ARCHIVED';
CREATE INDEX learning_item_evidence_by_item
  ON learning_item_evidence(learning_item_id, created_at_ms, id);
CREATE INDEX learning_item_aliases_by_canonical
  ON learning_item_aliases(canonical_item_id, alias_item_id);
CREATE INDEX review_card_aliases_by_canonical
  ON review_card_aliases(canonical_card_id, alias_card_id);
CREATE TRIGGER learning_items_require_semantic_key_insert
BEFORE INSERT ON learning_items
WHEN NEW.semantic_key IS NULL OR NEW.semantic_key = ''
BEGIN
  SELECT RAISE(ABORT, 'learning item semantic key required');
END;
CREATE TRIGGER learning_items_semantic_identity_immutable
BEFORE UPDATE OF kind, normalized_surface, language_tag, semantic_key ON learning_items
WHEN NEW.kind IS NOT OLD.kind OR NEW.normalized_surface IS NOT OLD.normalized_surface
  OR NEW.language_tag IS NOT OLD.language_tag OR NEW.semantic_key IS NOT OLD.semantic_key
BEGIN
  SELECT RAISE(ABORT, 'learning item semantic identity is immutable');
END;
PRAGMA user_version = 6;
)sql";

struct LegacyItem {
  std::string id;
  std::string kind;
  std::string normalized_surface;
  std::string language_tag;
  std::string state;
  std::optional<std::string> user_meaning;
  std::optional<std::string> dictionary_id;
  std::optional<int64_t> dictionary_entry_ordinal;
  int64_t created_at_ms = 0;
};

Result<std::vector<LegacyItem>> read_legacy_items(db::Connection& connection) {
  auto query = connection.prepare_uncached(
      "SELECT id, kind, normalized_surface, language_tag, state, user_meaning, dictionary_id, "
      "dictionary_entry_ordinal, created_at_ms FROM learning_items ORDER BY created_at_ms, id");
  if (!query.prepared()) return fail(CoreError::database_operation("准备读取旧学习项失败"));
  std::vector<LegacyItem> items;
  auto read =
      read_rows(query, "查询旧学习项失败", "读取旧学习项失败", [&](const db::Statement& row) {
        items.push_back({std::string(row.column_text(0)), std::string(row.column_text(1)),
                         std::string(row.column_text(2)), std::string(row.column_text(3)),
                         std::string(row.column_text(4)), row.column_optional_text(5),
                         row.column_optional_text(6), row.column_optional_int64(7),
                         row.column_int64(8)});
        return true;
      });
  if (!read) return fail(std::move(read.error()));
  return items;
}

// Writes the normalised tag, the plain semantic key and the item's meaning evidence.
Result<std::string> write_identity(db::Connection& connection, const LegacyItem& item) {
  const std::string tag = identity::normalize_language_tag(item.language_tag);
  std::string key = identity::semantic_key(item.kind, item.normalized_surface, tag);
  auto update = connection.prepared(
      "UPDATE learning_items SET language_tag = ?1, semantic_key = ?2 WHERE id = ?3");
  update.bind(1, tag).bind(2, key).bind(3, item.id);
  if (auto done = run(std::move(update), "写入学习项语义键失败"); !done) {
    return fail(std::move(done.error()));
  }
  const auto meaning = trimmed_meaning(item.user_meaning);
  if (!item.dictionary_id && !meaning) return key;
  auto evidence = connection.prepared(
      "INSERT INTO learning_item_evidence (id, learning_item_id, evidence_key, dictionary_id, "
      "dictionary_entry_ordinal, meaning, created_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
      "ON CONFLICT (learning_item_id, evidence_key) DO NOTHING");
  evidence.bind(1, ids::new_uuid_v7())
      .bind(2, item.id)
      .bind(3, identity::derive_evidence_id(item.dictionary_id, item.dictionary_entry_ordinal,
                                            meaning))
      .bind(4, item.dictionary_id)
      .bind(5, item.dictionary_entry_ordinal)
      .bind(6, meaning)
      .bind(7, item.created_at_ms);
  if (auto done = run(std::move(evidence), "迁移学习项释义证据失败"); !done) {
    return fail(std::move(done.error()));
  }
  return key;
}

}  // namespace

Status migrate_v6(db::Connection& connection) {
  auto transaction = schema::begin_step(connection, db::Transaction::Mode::Immediate,
                                        "无法开始学习项语义迁移事务");
  if (!transaction) return fail(std::move(transaction.error()));
  if (!connection.exec(kIdentityTables)) return fail_with("创建学习项语义迁移表失败");
  if (auto done = schema::run_sync_domain_table_script(connection, "创建同步领域事件表失败");
      !done) {
    return done;
  }
  auto items = read_legacy_items(connection);
  if (!items) return fail(std::move(items.error()));

  // Active items grouped by key, keys visited in byte order; archived items are never merged.
  std::map<std::string, std::vector<const LegacyItem*>> groups;
  for (const auto& item : *items) {
    auto key = write_identity(connection, item);
    if (!key) return fail(std::move(key.error()));
    if (item.state != "ARCHIVED") groups[std::move(*key)].push_back(&item);
  }
  for (auto& [key, group] : groups) {
    if (group.size() < 2) continue;
    std::sort(group.begin(), group.end(), [](const LegacyItem* a, const LegacyItem* b) {
      return std::tie(a->created_at_ms, a->id) < std::tie(b->created_at_ms, b->id);
    });
    const LegacyItem& canonical = *group.front();
    for (size_t i = 1; i < group.size(); ++i) {
      const LegacyItem& duplicate = *group[i];
      if (auto merged = merge_duplicate_item(
              connection, canonical.id, duplicate.id, key,
              std::max(canonical.created_at_ms, duplicate.created_at_ms), kMigrationDuplicate);
          !merged) {
        return merged;
      }
    }
  }
  if (!connection.exec(kIdentityConstraints)) return fail_with("完成学习项语义约束失败");
  return schema::commit_step(*transaction, "提交学习项语义迁移失败");
}

}  // namespace korvale::learning::repository
