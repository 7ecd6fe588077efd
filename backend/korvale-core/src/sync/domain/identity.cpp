#include "sync/domain/identity.hpp"

#include <array>
#include <unordered_set>

#include "codec/enum_text.hpp"
#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "learning/identity.hpp"
#include "learning/review_cards.hpp"
#include "sync/domain/apply_outcome.hpp"
#include "sync/domain/statement_steps.hpp"
#include "text/unicode.hpp"

namespace korvale::sync::domain {

namespace {

constexpr int kMaxAliasLookups = 64;

void hash_u64_be(digest::Blake3& hasher, uint64_t value) {
  std::array<uint8_t, 8> bytes{};
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  hasher.update(bytes);
}

std::optional<int64_t> storable_time(const std::optional<uint64_t>& ms) {
  if (!ms || *ms > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(*ms);
}

std::optional<int64_t> clamped_time(const std::optional<uint64_t>& ms) {
  if (!ms) return std::nullopt;
  return *ms > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(*ms);
}

Result<bool> tag_id_exists(db::Connection& connection, std::string_view id,
                           std::string_view message) {
  auto statement = connection.prepared("SELECT 1 FROM tags WHERE id = ?1");
  statement.bind(1, id);
  return row_step(statement, message);
}

Status insert_card(db::Connection& connection, std::string_view item_id,
                   const learning::ReviewCardView& card, int64_t at_ms) {
  bool archived = false;
  {
    auto state = connection.prepared("SELECT state FROM learning_items WHERE id = ?1");
    state.bind(1, item_id);
    auto value = text_step(state, "读取同步复习卡所属学习项状态失败");
    if (!value) return fail(std::move(value.error()));
    if (!*value) return fail(domain_db_error("读取同步复习卡所属学习项状态失败"));
    archived = **value == "ARCHIVED";
  }
  if (card.revision > static_cast<uint64_t>(INT64_MAX)) {
    return fail(domain_db_error("同步复习卡版本超过范围"));
  }
  const bool enabled = card.isEnabled && !archived &&
                       learning::repository::is_creatable_review_kind(card.kind);
  auto insert = connection.prepared(
      "INSERT INTO review_cards (id, learning_item_id, kind, fsrs_version, due_at_ms, stability,"
      " difficulty, last_reviewed_at_ms, revision, is_enabled, created_at_ms, updated_at_ms)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  insert.bind(1, card.id)
      .bind(2, item_id)
      .bind(3, to_text(card.kind))
      .bind(4, card.fsrsVersion)
      .bind(5, card.dueAtMs)
      .bind(6, card.stability)
      .bind(7, card.difficulty)
      .bind(8, card.lastReviewedAtMs)
      .bind(9, static_cast<int64_t>(card.revision))
      .bind(10, enabled)
      .bind(11, std::min(card.dueAtMs, at_ms))
      .bind(12, at_ms);
  if (auto done = execute_step(insert, "创建同步复习卡失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

}  // namespace

std::string derive_collision_id(std::string_view context,
                                std::initializer_list<std::string_view> parts) {
  digest::Blake3 hasher;
  hasher.update(context);
  const uint8_t zero = 0;
  hasher.update(std::span<const uint8_t>(&zero, 1));
  for (const auto part : parts) {
    hash_u64_be(hasher, part.size());
    hasher.update(part);
  }
  const auto digest = hasher.finish();
  ids::UuidBytes bytes{};
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x70);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return ids::format_uuid(bytes);
}

Result<std::string> resolve_alias_chain(db::Connection& connection, std::string_view id,
                                        AliasTable table) {
  // Fixed texts of this module, never input.
  const char* sql = table == AliasTable::LearningItems
                        ? "SELECT canonical_item_id FROM learning_item_aliases"
                          " WHERE alias_item_id = ?1"
                        : "SELECT canonical_card_id FROM review_card_aliases"
                          " WHERE alias_card_id = ?1";
  std::string current(id);
  // Chains are flat in practice; the set only grows when a chain is followed.
  std::unordered_set<std::string> visited;
  for (int lookup = 0; lookup < kMaxAliasLookups; ++lookup) {
    if (!visited.insert(current).second) return fail(domain_db_error("同步别名链包含循环"));
    auto statement = connection.prepared(sql);
    statement.bind(1, current);
    auto next = text_step(statement, "读取同步别名链失败");
    if (!next) return fail(std::move(next.error()));
    if (!*next) return current;
    current = std::move(**next);
  }
  return fail(domain_db_error("同步别名链超过最大深度"));
}

Status record_item_alias(db::Connection& connection, std::string_view alias_id,
                         std::string_view item_id, std::string_view semantic_key, int64_t at_ms) {
  auto canonical = resolve_alias_chain(connection, item_id, AliasTable::LearningItems);
  if (!canonical) return fail(std::move(canonical.error()));
  if (*canonical == alias_id) return {};
  auto flatten = connection.prepared(
      "UPDATE learning_item_aliases SET canonical_item_id = ?1 WHERE canonical_item_id = ?2");
  flatten.bind(1, *canonical).bind(2, alias_id);
  if (auto done = execute_step(flatten, "扁平化同步学习项别名失败"); !done) {
    return fail(std::move(done.error()));
  }
  auto insert = connection.prepared(
      "INSERT INTO learning_item_aliases (alias_item_id, canonical_item_id, semantic_key, reason,"
      " created_at_ms) VALUES (?1, ?2, ?3, 'SYNC_CONCURRENT_CREATE', ?4)"
      " ON CONFLICT (alias_item_id) DO UPDATE SET canonical_item_id = excluded.canonical_item_id,"
      " semantic_key = excluded.semantic_key, reason = excluded.reason,"
      " created_at_ms = min(created_at_ms, excluded.created_at_ms)");
  insert.bind(1, alias_id).bind(2, *canonical).bind(3, semantic_key).bind(4, at_ms);
  if (auto done = execute_step(insert, "保存同步学习项别名失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Status apply_sync_tag(db::Connection& connection, std::string_view item_id,
                      const learning::TagView& tag, int64_t at_ms) {
  const std::string normalized = learning::repository::normalize_text(tag.name);
  const std::string_view name = text::trim(tag.name);
  std::optional<std::string> existing;
  {
    auto find = connection.prepared("SELECT id FROM tags WHERE normalized_name = ?1");
    find.bind(1, normalized);
    auto found = text_step(find, "查找同步标签失败");
    if (!found) return fail(std::move(found.error()));
    existing = std::move(*found);
  }
  std::string chosen = existing ? *existing : tag.id;
  if (existing && tag.id < *existing) {
    auto taken = tag_id_exists(connection, tag.id, "检查同步标签规范标识失败");
    if (!taken) return fail(std::move(taken.error()));
    if (!*taken) {
      if (auto moved = reroot_sync_tag(connection, *existing, tag.id, name, normalized, at_ms);
          !moved) {
        return moved;
      }
      chosen = tag.id;
    }
  }
  {
    auto other = connection.prepared("SELECT normalized_name FROM tags WHERE id = ?1");
    other.bind(1, chosen);
    auto stored = text_step(other, "检查同步标签标识失败");
    if (!stored) return fail(std::move(stored.error()));
    if (*stored && **stored != normalized) {
      chosen = derive_collision_id(kTagCollisionContext, {normalized});
    }
  }
  {
    auto insert = connection.prepared(
        "INSERT INTO tags (id, name, normalized_name, created_at_ms) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT (normalized_name) DO NOTHING");
    insert.bind(1, chosen).bind(2, name).bind(3, normalized).bind(4, at_ms);
    if (auto done = execute_step(insert, "写入同步标签失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  std::string tag_id;
  {
    auto read = connection.prepared("SELECT id FROM tags WHERE normalized_name = ?1");
    read.bind(1, normalized);
    auto found = text_step(read, "读取同步标签失败");
    if (!found) return fail(std::move(found.error()));
    if (!*found) return fail(domain_db_error("读取同步标签失败"));
    tag_id = std::move(**found);
  }
  auto link = connection.prepared(
      "INSERT INTO learning_item_tags (learning_item_id, tag_id, added_at_ms) VALUES (?1, ?2, ?3)"
      " ON CONFLICT (learning_item_id, tag_id) DO UPDATE SET"
      " added_at_ms = min(added_at_ms, excluded.added_at_ms)");
  link.bind(1, item_id).bind(2, tag_id).bind(3, at_ms);
  if (auto done = execute_step(link, "关联同步学习项标签失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Status reroot_sync_tag(db::Connection& connection, std::string_view old_id,
                       std::string_view new_id, std::string_view name,
                       std::string_view normalized_name, int64_t at_ms) {
  struct Step {
    const char* sql;
    const char* message;
  };
  // ?1 old id, ?2 new id, ?3 name, ?4 normalised name, ?5 time.
  static constexpr Step kSteps[] = {
      {"UPDATE tags SET normalized_name = '__sync_tag_reroot__:' || ?1 || ':' || ?2"
       " WHERE id = ?1",
       "暂存同步标签身份失败"},
      {"INSERT INTO tags (id, name, normalized_name, created_at_ms) VALUES (?2, ?3, ?4, ?5)",
       "创建同步标签规范身份失败"},
      {"INSERT INTO learning_item_tags (learning_item_id, tag_id, added_at_ms)"
       " SELECT learning_item_id, ?2, added_at_ms FROM learning_item_tags WHERE tag_id = ?1"
       " ON CONFLICT (learning_item_id, tag_id) DO NOTHING",
       "迁移同步标签关联失败"},
      {"DELETE FROM learning_item_tags WHERE tag_id = ?1", "清理同步标签旧关联失败"},
      {"DELETE FROM tags WHERE id = ?1", "清理同步标签旧身份失败"},
  };
  for (const auto& step : kSteps) {
    auto statement = connection.prepared(step.sql);
    // Each statement names only the parameters it uses; binding the others is a range error,
    // so bind exactly what the text holds.
    const int count = sqlite3_bind_parameter_count(statement.raw());
    if (count >= 1) statement.bind(1, old_id);
    if (count >= 2) statement.bind(2, new_id);
    if (count >= 3) statement.bind(3, name);
    if (count >= 4) statement.bind(4, normalized_name);
    if (count >= 5) statement.bind(5, at_ms);
    if (auto done = execute_step(statement, step.message); !done) {
      return fail(std::move(done.error()));
    }
  }
  return {};
}

Result<std::optional<std::string>> apply_sync_review_card(db::Connection& connection,
                                                          std::string_view item_id,
                                                          const learning::ReviewCardView& card,
                                                          int64_t at_ms) {
  using Found = std::optional<std::string>;
  Found local;
  {
    auto find = connection.prepared(
        "SELECT id FROM review_cards WHERE learning_item_id = ?1 AND kind = ?2");
    find.bind(1, item_id).bind(2, to_text(card.kind));
    auto found = text_step(find, "查找同步复习卡失败");
    if (!found) return fail(std::move(found.error()));
    local = std::move(*found);
  }
  if (local) {
    if (*local == card.id) return local;
    auto canonical = resolve_alias_chain(connection, *local, AliasTable::ReviewCards);
    if (!canonical) return fail(std::move(canonical.error()));
    if (*canonical == card.id) return local;
    auto flatten = connection.prepared(
        "UPDATE review_card_aliases SET canonical_card_id = ?1 WHERE canonical_card_id = ?2");
    flatten.bind(1, *canonical).bind(2, card.id);
    if (auto done = execute_step(flatten, "扁平化同步复习卡别名失败"); !done) {
      return fail(std::move(done.error()));
    }
    auto alias = connection.prepared(
        "INSERT INTO review_card_aliases (alias_card_id, canonical_card_id, reason,"
        " created_at_ms) VALUES (?1, ?2, 'SYNC_CONCURRENT_CREATE', ?3)"
        " ON CONFLICT (alias_card_id) DO UPDATE SET canonical_card_id = excluded.canonical_card_id,"
        " reason = excluded.reason, created_at_ms = min(created_at_ms, excluded.created_at_ms)");
    alias.bind(1, card.id).bind(2, *canonical).bind(3, at_ms);
    if (auto done = execute_step(alias, "保存同步复习卡别名失败"); !done) {
      return fail(std::move(done.error()));
    }
    return local;
  }

  auto canonical = resolve_alias_chain(connection, card.id, AliasTable::ReviewCards);
  if (!canonical) return fail(std::move(canonical.error()));
  if (*canonical != card.id) return Found(std::move(*canonical));

  std::optional<std::pair<std::string, std::string>> owner;  // (learning item id, kind)
  {
    auto read = connection.prepared("SELECT learning_item_id, kind FROM review_cards WHERE id = ?1");
    read.bind(1, card.id);
    auto row = row_step(read, "检查同步复习卡标识失败");
    if (!row) return fail(std::move(row.error()));
    if (*row) owner.emplace(read.column_text(0), read.column_text(1));
  }
  if (owner) {
    if (owner->second != to_text(card.kind)) return Found();
    auto same = is_same_learning_item(connection, item_id, owner->first);
    if (!same) return fail(std::move(same.error()));
    if (!*same) return Found();
    auto move = connection.prepared(
        "UPDATE review_cards SET learning_item_id = ?2, updated_at_ms = max(updated_at_ms, ?3)"
        " WHERE id = ?1");
    move.bind(1, card.id).bind(2, item_id).bind(3, at_ms);
    if (auto done = execute_step(move, "重映射同步复习卡标识失败"); !done) {
      return fail(std::move(done.error()));
    }
    return Found(card.id);
  }
  if (auto inserted = insert_card(connection, item_id, card, at_ms); !inserted) {
    return fail(std::move(inserted.error()));
  }
  return Found(card.id);
}

Result<bool> is_same_learning_item(db::Connection& connection, std::string_view canonical_id,
                                   std::string_view other_id) {
  if (canonical_id == other_id) return true;
  {
    auto keys = connection.prepared(
        "SELECT 1 FROM learning_items AS a JOIN learning_items AS b"
        " ON b.semantic_key = a.semantic_key WHERE a.id = ?1 AND b.id = ?2");
    keys.bind(1, canonical_id).bind(2, other_id);
    auto same = row_step(keys, "检查同步复习卡标识语义失败");
    if (!same) return fail(std::move(same.error()));
    if (*same) return true;
  }
  auto alias = connection.prepared(
      "SELECT 1 FROM learning_item_aliases WHERE alias_item_id = ?1 AND canonical_item_id = ?2");
  alias.bind(1, other_id).bind(2, canonical_id);
  return row_step(alias, "检查同步复习卡所属学习项别名失败");
}

Status apply_sync_evidence(db::Connection& connection, std::string_view item_id,
                           const learning::LearningEvidenceWire& evidence) {
  if (evidence.dictionaryEntryOrdinal &&
      *evidence.dictionaryEntryOrdinal > static_cast<uint64_t>(INT64_MAX)) {
    return fail(domain_db_error("同步释义证据词典序号超过范围"));
  }
  const std::optional<int64_t> ordinal =
      evidence.dictionaryEntryOrdinal
          ? std::optional<int64_t>(static_cast<int64_t>(*evidence.dictionaryEntryOrdinal))
          : std::nullopt;
  std::optional<std::string> meaning;
  if (evidence.meaning) {
    const auto trimmed = text::trim(*evidence.meaning);
    if (!trimmed.empty()) meaning = std::string(trimmed);
  }
  const std::string key =
      learning::identity::derive_evidence_id(evidence.dictionaryId, ordinal, meaning);
  {
    auto duplicate = connection.prepared(
        "SELECT 1 FROM learning_item_evidence WHERE learning_item_id = ?1 AND evidence_key = ?2");
    duplicate.bind(1, item_id).bind(2, key);
    auto found = row_step(duplicate, "查找重复同步释义证据失败");
    if (!found) return fail(std::move(found.error()));
    if (*found) return {};
  }
  std::string id = evidence.id;
  {
    auto taken = connection.prepared("SELECT 1 FROM learning_item_evidence WHERE id = ?1");
    taken.bind(1, id);
    auto found = row_step(taken, "检查同步释义证据标识失败");
    if (!found) return fail(std::move(found.error()));
    if (*found) id = derive_collision_id(kEvidenceCollisionContext, {item_id, key});
  }
  auto insert = connection.prepared(
      "INSERT INTO learning_item_evidence (id, learning_item_id, evidence_key, dictionary_id,"
      " dictionary_entry_ordinal, meaning, created_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
      " ON CONFLICT (learning_item_id, evidence_key) DO NOTHING");
  insert.bind(1, id)
      .bind(2, item_id)
      .bind(3, key)
      .bind(4, evidence.dictionaryId)
      .bind(5, ordinal)
      .bind(6, meaning)
      .bind(7, evidence.createdAtMs);
  if (auto done = execute_step(insert, "写入同步释义证据失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Status apply_sync_occurrence(db::Connection& connection, std::string_view item_id,
                             const learning::OccurrenceView& occurrence) {
  std::optional<std::string> identical;
  {
    auto find = connection.prepared(
        "SELECT id FROM occurrences WHERE learning_item_id = ?1 AND sentence = ?2"
        " AND source_id IS ?3 AND context_before IS ?4 AND context_after IS ?5"
        " AND start_ms IS ?6 AND end_ms IS ?7 AND cue_id IS ?8 ORDER BY id LIMIT 1");
    find.bind(1, item_id)
        .bind(2, occurrence.sentence)
        .bind(3, occurrence.sourceId)
        .bind(4, occurrence.contextBefore)
        .bind(5, occurrence.contextAfter)
        .bind(6, storable_time(occurrence.startMs))
        .bind(7, storable_time(occurrence.endMs))
        .bind(8, occurrence.cueId);
    auto found = text_step(find, "查找重复同步语境失败");
    if (!found) return fail(std::move(found.error()));
    identical = std::move(*found);
  }
  if (identical) {
    if (!(occurrence.id < *identical)) return {};
    auto taken = connection.prepared("SELECT 1 FROM occurrences WHERE id = ?1");
    taken.bind(1, occurrence.id);
    auto found = row_step(taken, "检查同步语境规范标识失败");
    if (!found) return fail(std::move(found.error()));
    if (*found) return {};
    auto rename = connection.prepared(
        "UPDATE occurrences SET id = ?2, created_at_ms = ?3 WHERE id = ?1");
    rename.bind(1, *identical).bind(2, occurrence.id).bind(3, occurrence.createdAtMs);
    if (auto done = execute_step(rename, "重设同步语境规范标识失败"); !done) {
      return fail(std::move(done.error()));
    }
    return {};
  }
  std::string id = occurrence.id;
  {
    auto taken = connection.prepared("SELECT 1 FROM occurrences WHERE id = ?1");
    taken.bind(1, id);
    auto found = row_step(taken, "检查同步语境标识失败");
    if (!found) return fail(std::move(found.error()));
    if (*found) {
      id = derive_collision_id(kOccurrenceCollisionContext,
                               {item_id, occurrence.sentence, occurrence.id});
    }
  }
  auto insert = connection.prepared(
      "INSERT INTO occurrences (id, learning_item_id, source_id, sentence, context_before,"
      " context_after, start_ms, end_ms, cue_id, created_at_ms)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  insert.bind(1, id)
      .bind(2, item_id)
      .bind(3, occurrence.sourceId)
      .bind(4, occurrence.sentence)
      .bind(5, occurrence.contextBefore)
      .bind(6, occurrence.contextAfter)
      .bind(7, clamped_time(occurrence.startMs))
      .bind(8, clamped_time(occurrence.endMs))
      .bind(9, occurrence.cueId)
      .bind(10, occurrence.createdAtMs);
  if (auto done = execute_step(insert, "写入同步学习语境失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

}  // namespace korvale::sync::domain
