#include "sync/domain/learning_projection.hpp"

#include <algorithm>

#include "codec/enum_text.hpp"
#include "learning/review_cards.hpp"
#include "sync/domain/apply_outcome.hpp"
#include "sync/domain/identity.hpp"
#include "sync/domain/statement_steps.hpp"
#include "text/unicode.hpp"

namespace korvale::sync::domain {

namespace {

constexpr size_t kMaxStudyExamples = 32;

// The five kinds that may be enabled on a synced item, as a SQL list.
constexpr std::string_view kDefaultKindsSql =
    "('MEANING_RECALL', 'REVERSE_PRODUCTION', 'CONTEXT_CLOZE', 'SPELLING', 'AUDIO_RECOGNITION')";

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<int64_t> entry_ordinal(const learning::LearningItemView& snapshot) {
  if (!snapshot.selectedDictionaryEntry) return std::nullopt;
  return static_cast<int64_t>(snapshot.selectedDictionaryEntry->ordinal);
}

std::optional<std::string> entry_dictionary(const learning::LearningItemView& snapshot) {
  if (!snapshot.selectedDictionaryEntry) return std::nullopt;
  return snapshot.selectedDictionaryEntry->dictionaryId;
}

Result<bool> apply_cards(db::Connection& connection, std::string_view item_id,
                         const std::vector<learning::ReviewCardView>& cards, int64_t at_ms) {
  for (const auto& card : cards) {
    auto local = apply_sync_review_card(connection, item_id, card, at_ms);
    if (!local) return fail(std::move(local.error()));
    if (!*local) return false;
  }
  return true;
}

Status apply_tags(db::Connection& connection, std::string_view item_id,
                  const std::vector<learning::TagView>& tags, int64_t at_ms) {
  for (const auto& tag : tags) {
    if (auto done = apply_sync_tag(connection, item_id, tag, at_ms); !done) return done;
  }
  return {};
}

Status apply_occurrences(db::Connection& connection, std::string_view item_id,
                         const std::vector<learning::OccurrenceView>& occurrences) {
  for (const auto& occurrence : occurrences) {
    if (auto done = apply_sync_occurrence(connection, item_id, occurrence); !done) return done;
  }
  return {};
}

// Enables the item's card of one kind, raising its revision to the card's.
Status enable_card_kind(db::Connection& connection, std::string_view item_id,
                        const learning::ReviewCardView& card, int64_t at_ms) {
  if (card.revision > static_cast<uint64_t>(INT64_MAX)) {
    return fail(domain_db_error("同步复习卡版本超过范围"));
  }
  auto statement = connection.prepared(
      "UPDATE review_cards SET is_enabled = 1, revision = max(revision, ?3),"
      " updated_at_ms = max(updated_at_ms, ?4) WHERE learning_item_id = ?1 AND kind = ?2");
  statement.bind(1, item_id)
      .bind(2, to_text(card.kind))
      .bind(3, static_cast<int64_t>(card.revision))
      .bind(4, at_ms);
  if (auto done = execute_step(statement, "应用同步复习卡启用状态失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

}  // namespace

Status insert_sync_learning_item(db::Connection& connection,
                                 const learning::LearningItemView& snapshot,
                                 std::string_view semantic_key) {
  if (snapshot.revision > static_cast<uint64_t>(INT64_MAX)) {
    return fail(domain_db_error("同步学习项版本超过范围"));
  }
  if (snapshot.selectedDictionaryEntry &&
      snapshot.selectedDictionaryEntry->ordinal > static_cast<uint64_t>(INT64_MAX)) {
    return fail(domain_db_error("同步词典条目序号超过范围"));
  }
  auto insert = connection.prepared(
      "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag,"
      " semantic_key, user_meaning, user_note, importance, state, revision, dictionary_id,"
      " dictionary_entry_ordinal, created_at_ms, updated_at_ms, wordbook_id)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
  insert.bind(1, snapshot.id)
      .bind(2, to_text(snapshot.kind))
      .bind(3, text::trim(snapshot.surface))
      .bind(4, snapshot.normalizedSurface)
      .bind(5, snapshot.languageTag)
      .bind(6, semantic_key)
      .bind(7, trimmed_or_none(snapshot.userMeaning))
      .bind(8, snapshot.userNote)
      .bind(9, snapshot.importance)
      .bind(10, to_text(snapshot.state))
      .bind(11, static_cast<int64_t>(snapshot.revision))
      .bind(12, entry_dictionary(snapshot))
      .bind(13, entry_ordinal(snapshot))
      .bind(14, snapshot.createdAtMs)
      .bind(15, snapshot.updatedAtMs)
      .bind(16, snapshot.wordbookId);
  if (auto done = execute_step(insert, "创建同步学习项失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Result<bool> apply_learning_contents(db::Connection& connection, std::string_view item_id,
                                     const learning::LearningItemView& snapshot,
                                     const learning::LearningDeltaWire& delta,
                                     bool include_snapshot) {
  if (include_snapshot) {
    if (auto done = apply_occurrences(connection, item_id, snapshot.occurrences); !done) {
      return fail(std::move(done.error()));
    }
    if (auto done = apply_tags(connection, item_id, snapshot.tags, snapshot.createdAtMs); !done) {
      return fail(std::move(done.error()));
    }
    auto cards = apply_cards(connection, item_id, snapshot.reviewCards, snapshot.createdAtMs);
    if (!cards || !*cards) return cards;
    if (!snapshot.studyExamples.empty()) {
      if (auto done = replace_sync_study_examples(connection, item_id, snapshot.studyExamples);
          !done) {
        return fail(std::move(done.error()));
      }
    }
    auto meaning = trimmed_or_none(snapshot.userMeaning);
    if (snapshot.selectedDictionaryEntry || meaning) {
      learning::LearningEvidenceWire evidence;
      evidence.id = derive_collision_id(
          kSnapshotEvidenceContext,
          {item_id, snapshot.selectedDictionaryEntry ? snapshot.selectedDictionaryEntry->dictionaryId
                                                     : std::string_view(),
           meaning ? std::string_view(*meaning) : std::string_view()});
      if (snapshot.selectedDictionaryEntry) {
        evidence.dictionaryId = snapshot.selectedDictionaryEntry->dictionaryId;
        evidence.dictionaryEntryOrdinal = snapshot.selectedDictionaryEntry->ordinal;
      }
      evidence.meaning = std::move(meaning);
      evidence.createdAtMs = snapshot.createdAtMs;
      if (auto done = apply_sync_evidence(connection, item_id, evidence); !done) {
        return fail(std::move(done.error()));
      }
    }
  }
  if (auto done = apply_occurrences(connection, item_id, delta.occurrences); !done) {
    return fail(std::move(done.error()));
  }
  if (auto done = apply_tags(connection, item_id, delta.tags, snapshot.updatedAtMs); !done) {
    return fail(std::move(done.error()));
  }
  auto cards = apply_cards(connection, item_id, delta.reviewCards, snapshot.updatedAtMs);
  if (!cards || !*cards) return cards;
  if (!delta.studyExamples.empty()) {
    if (auto done = replace_sync_study_examples(connection, item_id, delta.studyExamples);
        !done) {
      return fail(std::move(done.error()));
    }
  }
  for (const auto& evidence : delta.evidence) {
    if (auto done = apply_sync_evidence(connection, item_id, evidence); !done) {
      return fail(std::move(done.error()));
    }
  }
  return true;
}

Status replace_sync_study_examples(db::Connection& connection, std::string_view item_id,
                                   const std::vector<learning::StudyExampleView>& examples) {
  {
    auto clear =
        connection.prepared("DELETE FROM learning_item_study_examples WHERE learning_item_id = ?1");
    clear.bind(1, item_id);
    if (auto done = execute_step(clear, "清理同步学习项词典例句失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  const size_t count = std::min(examples.size(), kMaxStudyExamples);
  for (size_t i = 0; i < count; ++i) {
    const auto& example = examples[i];
    if (example.dictionaryEntryOrdinal &&
        *example.dictionaryEntryOrdinal > static_cast<uint64_t>(INT64_MAX)) {
      return fail(domain_db_error("同步词典例句条目序号超过范围"));
    }
    // An empty audio key without a dictionary names nothing; the table keeps keys only beside a
    // dictionary.
    std::optional<std::string> audio_key = example.audioResourceKey;
    if (audio_key && !example.dictionaryId && audio_key->empty()) audio_key.reset();
    auto insert = connection.prepared(
        "INSERT OR REPLACE INTO learning_item_study_examples (learning_item_id, example_ordinal,"
        " dictionary_id, dictionary_entry_ordinal, dictionary_title, darurid, translation,"
        " audio_resource_key, has_audio_marker, created_at_ms)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    insert.bind(1, item_id)
        .bind(2, example.ordinal)
        .bind(3, example.dictionaryId)
        .bind(4, example.dictionaryEntryOrdinal)
        .bind(5, example.dictionaryTitle)
        .bind(6, example.darurid)
        .bind(7, example.translation)
        .bind(8, audio_key)
        .bind(9, example.hasAudioMarker)
        .bind(10, example.createdAtMs);
    if (auto done = execute_step(insert, "写入同步学习项词典例句失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  return {};
}

Status refresh_learning_item_projection(db::Connection& connection, std::string_view item_id,
                                        const learning::LearningItemView& snapshot) {
  if (snapshot.revision > static_cast<uint64_t>(INT64_MAX)) {
    return fail(domain_db_error("同步学习项版本超过范围"));
  }
  std::optional<std::string> meaning;
  {
    auto read = connection.prepared(
        "SELECT meaning FROM learning_item_evidence WHERE learning_item_id = ?1"
        " AND meaning IS NOT NULL AND trim(meaning) <> ''"
        " ORDER BY created_at_ms, evidence_key COLLATE BINARY LIMIT 1");
    read.bind(1, item_id);
    auto found = text_step(read, "读取同步学习项主释义失败");
    if (!found) return fail(std::move(found.error()));
    meaning = std::move(*found);
  }
  std::optional<std::string> dictionary_id;
  std::optional<int64_t> dictionary_ordinal;
  {
    auto read = connection.prepared(
        "SELECT dictionary_id, dictionary_entry_ordinal FROM learning_item_evidence"
        " WHERE learning_item_id = ?1 AND dictionary_id IS NOT NULL"
        " ORDER BY created_at_ms, evidence_key COLLATE BINARY LIMIT 1");
    read.bind(1, item_id);
    auto row = row_step(read, "读取同步学习项主词典证据失败");
    if (!row) return fail(std::move(row.error()));
    if (*row) {
      dictionary_id = std::string(read.column_text(0));
      dictionary_ordinal = read.column_optional_int64(1);
    }
  }
  auto update = connection.prepared(
      "UPDATE learning_items SET user_meaning = coalesce(?2, user_meaning), importance = ?3,"
      " dictionary_entry_ordinal = CASE WHEN ?4 IS NULL THEN dictionary_entry_ordinal ELSE ?5 END,"
      " dictionary_id = coalesce(?4, dictionary_id), revision = max(revision, ?6),"
      " updated_at_ms = max(updated_at_ms, ?7) WHERE id = ?1");
  update.bind(1, item_id)
      .bind(2, meaning)
      .bind(3, snapshot.importance)
      .bind(4, dictionary_id)
      .bind(5, dictionary_ordinal)
      .bind(6, static_cast<int64_t>(snapshot.revision))
      .bind(7, snapshot.updatedAtMs);
  if (auto done = execute_step(update, "刷新同步学习项投影失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Status apply_learning_item_edit(db::Connection& connection, std::string_view item_id,
                                const learning::LearningItemView& snapshot) {
  if (snapshot.revision > static_cast<uint64_t>(INT64_MAX)) {
    return fail(domain_db_error("同步学习项版本超过范围"));
  }
  const int64_t at_ms = snapshot.updatedAtMs;
  {
    auto update = connection.prepared(
        "UPDATE learning_items SET user_meaning = ?2, user_note = ?3, importance = ?4,"
        " state = ?5, revision = max(revision, ?6), updated_at_ms = max(updated_at_ms, ?7)"
        " WHERE id = ?1");
    update.bind(1, item_id)
        .bind(2, snapshot.userMeaning)
        .bind(3, snapshot.userNote)
        .bind(4, snapshot.importance)
        .bind(5, to_text(snapshot.state))
        .bind(6, static_cast<int64_t>(snapshot.revision))
        .bind(7, at_ms);
    if (auto done = execute_step(update, "应用同步学习项编辑内容失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  {
    auto clear = connection.prepared("DELETE FROM learning_item_tags WHERE learning_item_id = ?1");
    clear.bind(1, item_id);
    if (auto done = execute_step(clear, "应用同步学习项标签清理失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  if (auto done = apply_tags(connection, item_id, snapshot.tags, at_ms); !done) return done;
  {
    auto disable = connection.prepared(
        "UPDATE review_cards SET is_enabled = 0, updated_at_ms = max(updated_at_ms, ?2)"
        " WHERE learning_item_id = ?1");
    disable.bind(1, item_id).bind(2, at_ms);
    if (auto done = execute_step(disable, "应用同步复习卡停用状态失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  using State = learning::LearningItemState;
  if (snapshot.state == State::Suspended || snapshot.state == State::Archived) return {};
  const bool none_enabled =
      std::none_of(snapshot.reviewCards.begin(), snapshot.reviewCards.end(),
                   [](const learning::ReviewCardView& card) { return card.isEnabled; });
  const bool enable_all = snapshot.state == State::Known && none_enabled;
  for (const auto& card : snapshot.reviewCards) {
    if (!card.isEnabled && !enable_all) continue;
    if (auto done = enable_card_kind(connection, item_id, card, at_ms); !done) return done;
  }
  return {};
}

Status apply_imported_review_progress(db::Connection& connection, std::string_view item_id,
                                      const learning::LearningItemView& snapshot) {
  for (const auto& card : snapshot.reviewCards) {
    if (card.revision > static_cast<uint64_t>(INT64_MAX)) {
      return fail(domain_db_error("同步复习卡版本超过范围"));
    }
    auto update = connection.prepared(
        "UPDATE review_cards SET fsrs_version = ?3, due_at_ms = ?4, stability = ?5,"
        " difficulty = ?6, last_reviewed_at_ms = ?7, is_enabled = ?8,"
        " revision = max(revision, ?9), updated_at_ms = max(updated_at_ms, ?10)"
        " WHERE learning_item_id = ?1 AND kind = ?2");
    update.bind(1, item_id)
        .bind(2, to_text(card.kind))
        .bind(3, card.fsrsVersion)
        .bind(4, card.dueAtMs)
        .bind(5, card.stability)
        .bind(6, card.difficulty)
        .bind(7, card.lastReviewedAtMs)
        .bind(8, card.isEnabled)
        .bind(9, static_cast<int64_t>(card.revision))
        .bind(10, snapshot.updatedAtMs);
    if (auto done = execute_step(update, "应用导入复习进度基线失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  return {};
}

Status restore_legacy_known_cards(db::Connection& connection, std::string_view item_id,
                                  const learning::LearningItemView& snapshot) {
  if (snapshot.state != learning::LearningItemState::Known) return {};
  const bool none_enabled =
      std::none_of(snapshot.reviewCards.begin(), snapshot.reviewCards.end(),
                   [](const learning::ReviewCardView& card) { return card.isEnabled; });
  if (none_enabled) {
    static const std::string kSql =
        "UPDATE review_cards SET is_enabled = 1, revision = revision + 1,"
        " updated_at_ms = max(updated_at_ms, ?2) WHERE learning_item_id = ?1 AND kind IN " +
        std::string(kDefaultKindsSql);
    auto update = connection.prepared(kSql);
    update.bind(1, item_id).bind(2, snapshot.updatedAtMs);
    if (auto done = execute_step(update, "恢复旧版已掌握复习卡失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  auto promoted = learning::repository::promote_known_card_stability(connection, item_id,
                                                                      snapshot.updatedAtMs);
  if (!promoted) return fail(std::move(promoted.error()));
  return {};
}

Status disable_non_default_card_kinds(db::Connection& connection, std::string_view item_id) {
  static const std::string kSql =
      "UPDATE review_cards SET is_enabled = 0 WHERE learning_item_id = ?1 AND is_enabled = 1"
      " AND kind NOT IN " +
      std::string(kDefaultKindsSql);
  auto update = connection.prepared(kSql);
  update.bind(1, item_id);
  if (auto done = execute_step(update, "停用同步数据中的非默认复习题型失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Status keep_archived_cards_disabled(db::Connection& connection, std::string_view item_id,
                                    int64_t at_ms) {
  auto update = connection.prepared(
      "UPDATE review_cards SET is_enabled = 0, updated_at_ms = max(updated_at_ms, ?2)"
      " WHERE learning_item_id = ?1 AND is_enabled = 1"
      " AND EXISTS (SELECT 1 FROM learning_items WHERE id = ?1 AND state = 'ARCHIVED')");
  update.bind(1, item_id).bind(2, at_ms);
  if (auto done = execute_step(update, "保持归档学习项复习卡停用失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

}  // namespace korvale::sync::domain
