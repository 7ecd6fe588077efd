// A review answered on another device: checked, stored once under the local card that stands for
// the received card id, and then the card's schedule is replayed from its whole history.
#include <cmath>

#include "codec/record_json.hpp"
#include "learning/mastery_cycle.hpp"
#include "learning/review_payloads.hpp"
#include "learning/review_scheduling.hpp"
#include "learning/sync_seeding.hpp"
#include "sync/domain/appliers.hpp"
#include "sync/domain/dispatch.hpp"
#include "sync/domain/event_log.hpp"
#include "sync/domain/identity.hpp"
#include "sync/domain/learning_checkpoint.hpp"
#include "sync/domain/reason_codes.hpp"
#include "sync/domain/review_replay.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"

namespace korvale::sync::domain {

namespace {

constexpr int64_t kNineDaysMs = 777'600'000;
constexpr uint64_t kOneDayMs = 86'400'000;

bool positive_finite(double value) {
  return std::isfinite(value) && value > 0;
}

bool is_valid_review_event(const learning::ReviewEventWire& review) {
  if (review.studyDayStartMs) {
    const int64_t day = *review.studyDayStartMs;
    if (!time_in_range(day) || day > review.reviewedAtMs || review.reviewedAtMs - day > kNineDaysMs)
      return false;
  }
  if (!time_in_range(review.reviewedAtMs)) return false;
  if (review.elapsedMs > kOneDayMs) return false;
  if (!fits_i64(review.baseCardRevision) || !fits_i64(review.resultCardRevision) ||
      review.baseCardRevision >= review.resultCardRevision) {
    return false;
  }
  if (!time_in_range(review.previousDueAtMs)) return false;
  if (review.scheduledDueAtMs < review.reviewedAtMs || !time_in_range(review.scheduledDueAtMs)) {
    return false;
  }
  if (!positive_finite(review.stability) || !positive_finite(review.difficulty) ||
      !positive_finite(review.intervalDays)) {
    return false;
  }
  return review.algorithmRevision.size() <= 128 &&
         learning::repository::parse_fsrs_version_label(review.algorithmRevision).has_value();
}

Result<bool> card_exists(db::Connection& connection, std::string_view card_id) {
  auto statement =
      connection.prepared("SELECT EXISTS (SELECT 1 FROM review_cards WHERE id = ?1)");
  statement.bind(1, card_id);
  auto value = integer_step(statement, "检查同步复习卡依赖失败");
  if (!value) return fail(std::move(value.error()));
  return value->value_or(0) != 0;
}

enum class StoredReview { Missing, Equal, Different };

Result<StoredReview> compare_stored_review(db::Connection& connection,
                                           const learning::ReviewEventWire& review,
                                           std::string_view card_id) {
  auto statement = connection.prepared(
      "SELECT card_id, rating, reviewed_at_ms, elapsed_ms, study_day_start_ms"
      " FROM review_events WHERE id = ?1");
  statement.bind(1, review.id);
  auto row = row_step(statement, "读取同步复习事件幂等状态失败");
  if (!row) return fail(std::move(row.error()));
  if (!*row) return StoredReview::Missing;
  const bool equal = statement.column_text(0) == card_id &&
                     statement.column_text(1) == to_text(review.rating) &&
                     statement.column_int64(2) == review.reviewedAtMs &&
                     statement.column_int64(3) >= 0 &&
                     static_cast<uint64_t>(statement.column_int64(3)) == review.elapsedMs &&
                     statement.column_optional_int64(4) == review.studyDayStartMs;
  return equal ? StoredReview::Equal : StoredReview::Different;
}

Status insert_review(db::Connection& connection, const PreparedSyncEvent& event,
                     const learning::ReviewEventWire& review, std::string_view card_id) {
  auto statement = connection.prepared(
      "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, elapsed_ms,"
      " base_card_revision, result_card_revision, previous_due_at_ms, scheduled_due_at_ms,"
      " stability, difficulty, interval_days, algorithm_revision, created_at_ms,"
      " study_day_start_ms) VALUES (?1, ?2, ?3, ?4, ?5, 0, 1, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  statement.bind(1, review.id)
      .bind(2, card_id)
      .bind(3, to_text(review.rating))
      .bind(4, review.reviewedAtMs)
      .bind(5, review.elapsedMs)
      .bind(6, review.previousDueAtMs)
      .bind(7, review.scheduledDueAtMs)
      .bind(8, review.stability)
      .bind(9, review.difficulty)
      .bind(10, review.intervalDays)
      .bind(11, review.algorithmRevision)
      .bind(12, std::max(event.event_time_ms, review.reviewedAtMs))
      .bind(13, review.studyDayStartMs);
  if (auto done = execute_step(statement, "写入同步复习事件失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Result<bool> is_default_kind_card(db::Connection& connection, std::string_view card_id) {
  auto statement = connection.prepared(
      "SELECT EXISTS (SELECT 1 FROM review_cards WHERE id = ?1 AND kind IN ('MEANING_RECALL',"
      " 'REVERSE_PRODUCTION', 'CONTEXT_CLOZE', 'SPELLING', 'AUDIO_RECOGNITION'))");
  statement.bind(1, card_id);
  auto value = integer_step(statement, "检查历史复习题型失败");
  if (!value) return fail(std::move(value.error()));
  return value->value_or(0) != 0;
}

}  // namespace

Result<ApplyOutcome> apply_review_payload_v2(db::Connection& connection,
                                             const PreparedSyncEvent& event,
                                             const nlohmann::json& payload) {
  auto decoded = korvale::codec::from_json_value<learning::ReviewPayloadV2>(payload);
  if (!decoded) return quarantined(reason::kMalformedReviewV2);
  if (decoded->schemaVersion != 2) return quarantined(reason::kSchemaVersionMismatch);
  const auto& review = decoded->reviewEvent;
  if (event.aggregate_type != "REVIEW_CARD" || event.aggregate_id != review.cardId ||
      !is_uuid_text(review.id) || !is_uuid_text(review.cardId)) {
    return quarantined(reason::kReviewEnvelopeMismatch);
  }
  if (!is_valid_review_event(review)) return quarantined(reason::kInvalidReviewEvent);

  auto card_id = resolve_alias_chain(connection, review.cardId, AliasTable::ReviewCards);
  if (!card_id) return fail(std::move(card_id.error()));
  auto exists = card_exists(connection, *card_id);
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) {
    auto restored = restore_history_review_card(connection, review.cardId);
    if (!restored) return fail(std::move(restored.error()));
    if (!*restored) return pending(reason::kReviewCardMissing);
    *card_id = std::move(**restored);
  }
  auto dirty = is_aggregate_dirty(connection, "REVIEW_CARD", *card_id);
  if (!dirty) return fail(std::move(dirty.error()));
  if (*dirty) return quarantined(reason::kAggregateDirty);

  std::string item_id;
  {
    auto statement =
        connection.prepared("SELECT learning_item_id FROM review_cards WHERE id = ?1");
    statement.bind(1, *card_id);
    auto found = text_step(statement, "读取复习项本机基线失败");
    if (!found) return fail(std::move(found.error()));
    if (!*found) return fail(domain_db_error("读取复习项本机基线失败"));
    item_id = std::move(**found);
  }
  if (auto kept = learning::repository::upsert_learning_checkpoint(connection, item_id); !kept) {
    return fail(std::move(kept.error()));
  }

  auto stored = compare_stored_review(connection, review, *card_id);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored == StoredReview::Different) {
    // Undone with the savepoint; the apply call marks the card again for this collision reason.
    if (auto marked = mark_aggregate_dirty(connection, "REVIEW_CARD", *card_id,
                                           reason::kReviewEventIdCollision, event.event_id,
                                           event.event_time_ms);
        !marked) {
      return fail(std::move(marked.error()));
    }
    return quarantined(reason::kReviewEventIdCollision);
  }
  if (*stored == StoredReview::Missing) {
    if (auto inserted = insert_review(connection, event, review, *card_id); !inserted) {
      return fail(std::move(inserted.error()));
    }
  }
  if (auto replayed = replay_review_card(connection, *card_id); !replayed) {
    if (replayed.error().kind == ErrorKind::Internal) return quarantined(reason::kFsrsReplayFailed);
    return fail(std::move(replayed.error()));
  }
  auto default_kind = is_default_kind_card(connection, *card_id);
  if (!default_kind) return fail(std::move(default_kind.error()));
  if (*default_kind) {
    auto checkpoint = learning_checkpoint::checkpoint_at_for_card(connection, *card_id);
    if (!checkpoint) return fail(std::move(checkpoint.error()));
    if (!*checkpoint || review.reviewedAtMs > **checkpoint) {
      if (auto recomputed = learning::repository::recompute_mastery_cycle(connection, *card_id);
          !recomputed) {
        return fail(std::move(recomputed.error()));
      }
    }
  }
  return applied();
}

}  // namespace korvale::sync::domain
