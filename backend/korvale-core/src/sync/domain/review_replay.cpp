#include "sync/domain/review_replay.hpp"

#include <vector>

#include "codec/json_reader.hpp"
#include "codec/record_json.hpp"
#include "learning/identity.hpp"
#include "learning/review_cards.hpp"
#include "learning/review_scheduling.hpp"
#include "sync/domain/apply_outcome.hpp"
#include "sync/domain/identity.hpp"
#include "sync/domain/learning_checkpoint.hpp"
#include "sync/domain/learning_projection.hpp"
#include "sync/domain/prepared_event.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"

namespace korvale::sync::domain {

namespace {

using learning::repository::kNewCardFsrsVersion;

struct StoredReview {
  std::string id;
  learning::ReviewRating rating = learning::ReviewRating::Good;
  int64_t reviewed_at_ms = 0;
  std::string algorithm_revision;
};

Result<std::vector<StoredReview>> read_reviews(db::Connection& connection,
                                               std::string_view card_id,
                                               std::optional<int64_t> after_ms) {
  auto statement = connection.prepared(
      "SELECT id, rating, reviewed_at_ms, algorithm_revision FROM review_events"
      " WHERE card_id = ?1 AND (?2 IS NULL OR reviewed_at_ms > ?2)"
      " ORDER BY reviewed_at_ms, id COLLATE BINARY");
  if (!statement.prepared()) return fail(domain_db_error("准备同步复习事件重放失败"));
  statement.bind(1, card_id).bind(2, after_ms);
  std::vector<StoredReview> reviews;
  bool first = true;
  while (true) {
    auto row = statement.step();
    if (!row) {
      return fail(domain_db_error(first ? "查询同步复习事件重放失败" : "读取同步复习事件重放失败"));
    }
    first = false;
    if (!*row) break;
    const auto rating = parse_enum<learning::ReviewRating>(statement.column_text(1));
    if (!rating) return fail(domain_db_error("读取同步复习事件重放失败"));
    reviews.push_back(StoredReview{std::string(statement.column_text(0)), *rating,
                                   statement.column_int64(2),
                                   std::string(statement.column_text(3))});
  }
  return reviews;
}

// Replay failures that a stored history can cause are INTERNAL, like the FSRS step's own: the
// event that brought them is set aside instead of stopping every later apply call.
CoreError replay_range_error(const char* message) {
  return CoreError::internal(message);
}

Status reset_card(db::Connection& connection, std::string_view card_id, int64_t created_at_ms) {
  auto statement = connection.prepared(
      "UPDATE review_cards SET fsrs_version = ?2, due_at_ms = ?3, stability = NULL,"
      " difficulty = NULL, last_reviewed_at_ms = NULL, revision = 0, updated_at_ms = ?3"
      " WHERE id = ?1");
  statement.bind(1, card_id).bind(2, kNewCardFsrsVersion).bind(3, created_at_ms);
  if (auto done = execute_step(statement, "重置空同步复习卡失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

}  // namespace

Status apply_review_card_update(db::Connection& connection, std::string_view card_id,
                                const learning::ReviewCardView& state) {
  if (!fits_i64(state.revision)) return fail(domain_db_error("学习基线版本超过范围"));
  auto statement = connection.prepared(
      "UPDATE review_cards SET fsrs_version = ?2, due_at_ms = ?3, stability = ?4,"
      " difficulty = ?5, last_reviewed_at_ms = ?6, revision = ?7, is_enabled = ?8"
      " WHERE id = ?1");
  statement.bind(1, card_id)
      .bind(2, state.fsrsVersion)
      .bind(3, state.dueAtMs)
      .bind(4, state.stability)
      .bind(5, state.difficulty)
      .bind(6, state.lastReviewedAtMs)
      .bind(7, static_cast<int64_t>(state.revision))
      .bind(8, state.isEnabled);
  if (auto done = execute_step(statement, "恢复复习卡进度基线失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Status replay_review_card(db::Connection& connection, std::string_view card_id) {
  auto baseline = learning_checkpoint::card_checkpoint_baseline(connection, card_id);
  if (!baseline) return fail(std::move(baseline.error()));
  int64_t created_at_ms = 0;
  {
    auto statement =
        connection.prepared("SELECT created_at_ms, is_enabled FROM review_cards WHERE id = ?1");
    statement.bind(1, card_id);
    auto row = row_step(statement, "读取同步复习卡重放基线失败");
    if (!row) return fail(std::move(row.error()));
    if (!*row) return fail(domain_db_error("读取同步复习卡重放基线失败"));
    created_at_ms = statement.column_int64(0);
  }
  const std::optional<int64_t> after =
      *baseline ? std::optional<int64_t>((*baseline)->first) : std::nullopt;
  auto reviews = read_reviews(connection, card_id, after);
  if (!reviews) return fail(std::move(reviews.error()));

  if (*baseline) {
    if (auto written = apply_review_card_update(connection, card_id, (*baseline)->second);
        !written) {
      return written;
    }
    if (reviews->empty()) return {};
  } else if (reviews->empty()) {
    return reset_card(connection, card_id, created_at_ms);
  }

  const int64_t first_review_ms = reviews->front().reviewed_at_ms;
  if (first_review_ms < created_at_ms) {
    auto statement =
        connection.prepared("UPDATE review_cards SET created_at_ms = ?2 WHERE id = ?1");
    statement.bind(1, card_id).bind(2, first_review_ms);
    if (auto done = execute_step(statement, "校正同步复习卡时间基线失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  auto model = learning::repository::build_fsrs_model();
  if (!model) return fail(std::move(model.error()));

  std::optional<learning::repository::CardMemoryState> memory;
  int64_t due_ms = 0;
  std::optional<int64_t> last_review_ms;
  int64_t base_revision = 0;
  if (*baseline) {
    const auto& card = (*baseline)->second;
    memory = learning::repository::card_memory_state(card.stability, card.difficulty);
    due_ms = card.dueAtMs;
    last_review_ms = card.lastReviewedAtMs;
    base_revision = static_cast<int64_t>(card.revision);  // checked when it was written above
  } else {
    due_ms = std::min(created_at_ms, first_review_ms);
  }

  for (size_t i = 0; i < reviews->size(); ++i) {
    const auto& review = (*reviews)[i];
    const int64_t t = review.reviewed_at_ms;
    if (!time_in_range(t)) return fail(domain_db_error("同步复习事件时间无效"));
    // A review earlier than the baseline's last review (a checkpoint that claims a later answer)
    // counts as answered the same day instead of stopping every later apply call.
    const uint32_t elapsed_days = learning::repository::elapsed_review_days(last_review_ms, t);
    const auto configuration =
        learning::repository::parse_fsrs_version_label(review.algorithm_revision);
    if (!configuration) return fail(domain_db_error("同步复习算法版本无效"));
    auto scheduled = learning::repository::schedule_review(
        *model, memory, review.rating, elapsed_days, t, configuration->desired_retention,
        configuration->max_interval_days);
    if (!scheduled) return fail(std::move(scheduled.error()));
    if (static_cast<uint64_t>(i) > static_cast<uint64_t>(INT64_MAX - base_revision)) {
      return fail(replay_range_error("同步复习事件数量超过范围"));
    }
    const int64_t base = base_revision + static_cast<int64_t>(i);
    if (base == INT64_MAX) return fail(replay_range_error("同步复习事件版本超过范围"));
    auto update = connection.prepared(
        "UPDATE review_events SET base_card_revision = ?2, result_card_revision = ?3,"
        " previous_due_at_ms = ?4, scheduled_due_at_ms = ?5, stability = ?6, difficulty = ?7,"
        " interval_days = ?8 WHERE id = ?1");
    update.bind(1, review.id)
        .bind(2, base)
        .bind(3, base + 1)
        .bind(4, due_ms)
        .bind(5, scheduled->due_at_ms)
        .bind(6, scheduled->stability)
        .bind(7, scheduled->difficulty)
        .bind(8, scheduled->interval_days);
    if (auto done = execute_step(update, "更新同步复习事件投影失败"); !done) {
      return fail(std::move(done.error()));
    }
    memory = learning::repository::CardMemoryState{scheduled->stability, scheduled->difficulty};
    due_ms = scheduled->due_at_ms;
    last_review_ms = t;
  }

  const auto count = static_cast<int64_t>(reviews->size());
  if (count > INT64_MAX - base_revision) return fail(replay_range_error("同步复习卡版本超过范围"));
  auto update = connection.prepared(
      "UPDATE review_cards SET fsrs_version = ?2, due_at_ms = ?3, stability = ?4,"
      " difficulty = ?5, last_reviewed_at_ms = ?6, revision = ?7,"
      " updated_at_ms = max(created_at_ms, ?6) WHERE id = ?1");
  update.bind(1, card_id)
      .bind(2, kNewCardFsrsVersion)
      .bind(3, due_ms)
      .bind(4, memory->stability)
      .bind(5, memory->difficulty)
      .bind(6, last_review_ms)
      .bind(7, base_revision + count);
  if (auto done = execute_step(update, "更新同步复习卡投影失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Status replay_item_cards(db::Connection& connection, std::string_view item_id) {
  std::vector<std::string> card_ids;
  {
    auto statement = connection.prepared(
        "SELECT id FROM review_cards WHERE learning_item_id = ?1 ORDER BY kind, id COLLATE BINARY");
    if (!statement.prepared()) return fail(domain_db_error("查询同步学习项复习卡失败"));
    statement.bind(1, item_id);
    bool first = true;
    while (true) {
      auto row = statement.step();
      if (!row) {
        return fail(domain_db_error(first ? "查询同步学习项复习卡失败"
                                          : "读取同步学习项复习卡失败"));
      }
      first = false;
      if (!*row) break;
      card_ids.emplace_back(statement.column_text(0));
    }
  }
  for (const auto& card_id : card_ids) {
    if (auto replayed = replay_review_card(connection, card_id); !replayed) return replayed;
  }
  return {};
}

Result<std::optional<std::string>> restore_history_review_card(db::Connection& connection,
                                                               std::string_view card_id) {
  using Restored = std::optional<std::string>;
  struct Candidate {
    std::string aggregate_id;
    std::string payload_json;
    std::string card_json;
  };
  std::vector<Candidate> candidates;
  {
    auto statement = connection.prepared(
        "SELECT e.aggregate_id, e.canonical_payload_json, c.value FROM sync_domain_events AS e,"
        " json_each(e.canonical_payload_json,"
        "   CASE e.schema_version WHEN 1 THEN '$.item.reviewCards'"
        "   ELSE '$.snapshot.reviewCards' END) AS c"
        " WHERE e.state = 'APPLIED' AND e.aggregate_type = 'LEARNING_ITEM'"
        "   AND e.event_type IN ('LEARNING_ITEM_COLLECTED', 'LEARNING_ITEM_REENCOUNTERED',"
        "     'LEARNING_ITEM_UPDATED') AND e.schema_version IN (1, 2, 3)"
        "   AND json_extract(c.value, '$.id') = ?1"
        " UNION ALL"
        " SELECT e.aggregate_id, e.canonical_payload_json, c.value FROM sync_domain_events AS e,"
        " json_each(e.canonical_payload_json, '$.delta.reviewCards') AS c"
        " WHERE e.state = 'APPLIED' AND e.aggregate_type = 'LEARNING_ITEM'"
        "   AND e.event_type IN ('LEARNING_ITEM_COLLECTED', 'LEARNING_ITEM_REENCOUNTERED',"
        "     'LEARNING_ITEM_UPDATED') AND e.schema_version IN (2, 3)"
        "   AND json_extract(c.value, '$.id') = ?1"
        " LIMIT 100");
    if (!statement.prepared()) return fail(domain_db_error("准备历史复习卡关联恢复失败"));
    statement.bind(1, card_id);
    while (true) {
      auto row = statement.step();
      if (!row) return fail(domain_db_error("读取历史复习卡关联失败"));
      if (!*row) break;
      candidates.push_back(Candidate{std::string(statement.column_text(0)),
                                     std::string(statement.column_text(1)),
                                     std::string(statement.column_text(2))});
    }
  }
  for (const auto& candidate : candidates) {
    auto card = korvale::codec::from_json_text<learning::ReviewCardView>(candidate.card_json);
    if (!card || learning::repository::is_creatable_review_kind(card->kind) ||
        !is_valid_review_card(*card, candidate.aggregate_id)) {
      continue;
    }
    auto payload = korvale::codec::parse_json(candidate.payload_json);
    if (!payload || !payload->is_object()) continue;
    const nlohmann::json* snapshot = nullptr;
    if (auto found = payload->find("snapshot"); found != payload->end()) {
      snapshot = &*found;
    } else if (auto item = payload->find("item"); item != payload->end()) {
      snapshot = &*item;
    }
    if (!snapshot || !snapshot->is_object()) continue;
    auto item_id =
        resolve_alias_chain(connection, candidate.aggregate_id, AliasTable::LearningItems);
    if (!item_id) return fail(std::move(item_id.error()));
    std::optional<std::string> stored_key;
    {
      auto statement = connection.prepared("SELECT semantic_key FROM learning_items WHERE id = ?1");
      statement.bind(1, *item_id);
      auto found = text_step(statement, "检查历史复习卡所属学习项失败");
      if (!found) return fail(std::move(found.error()));
      stored_key = std::move(*found);
    }
    if (!stored_key) continue;
    const auto text_member = [&](const char* key) -> const std::string* {
      auto found = snapshot->find(key);
      return found != snapshot->end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                            : nullptr;
    };
    const auto* kind = text_member("kind");
    const auto* surface = text_member("normalizedSurface");
    const auto* language = text_member("languageTag");
    const auto* id = text_member("id");
    if (!kind || !surface || !language || !id || *id != candidate.aggregate_id) continue;
    if (learning::identity::semantic_key(*kind, *surface, *language) != *stored_key) continue;
    const auto created = snapshot->find("createdAtMs");
    if (created == snapshot->end() || !created->is_number_integer()) continue;
    const bool in_range = created->is_number_unsigned()
                              ? time_in_range(created->get<uint64_t>())
                              : time_in_range(created->get<int64_t>());
    if (!in_range) continue;
    const auto created_at_ms = static_cast<int64_t>(created->get<uint64_t>());
    auto local = apply_sync_review_card(connection, *item_id, *card, created_at_ms);
    if (!local) return fail(std::move(local.error()));
    if (!*local) continue;  // the id names another card here: nothing to restore from this row
    if (auto disabled = disable_non_default_card_kinds(connection, *item_id); !disabled) {
      return fail(std::move(disabled.error()));
    }
    return Restored(std::move(**local));
  }
  return Restored();
}

}  // namespace korvale::sync::domain
