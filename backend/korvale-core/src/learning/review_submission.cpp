#include "learning/review_submission.hpp"

#include <nlohmann/json.hpp>

#include "codec/review_payload_json.hpp"
#include "ids/uuid.hpp"
#include "learning/card_schedule_state.hpp"
#include "learning/day_plans.hpp"
#include "learning/item_view.hpp"
#include "learning/item_writes.hpp"
#include "learning/mastery_cycle.hpp"
#include "learning/replay_lookup.hpp"
#include "learning/request_replays.hpp"
#include "learning/review_cards.hpp"
#include "learning/review_payloads.hpp"
#include "learning/review_preferences.hpp"
#include "learning/store_errors.hpp"
#include "learning/wordbook_scope.hpp"

namespace korvale::learning::repository {

namespace {

constexpr std::string_view kOperation = "SUBMIT_REVIEW";
constexpr std::string_view kPromoteOperation = "PROMOTE_FORGOTTEN_WORD_IMPORTANCE";

constexpr std::string_view kUpdateCardSql =
    "UPDATE review_cards SET due_at_ms = ?1, stability = ?2, difficulty = ?3, "
    "last_reviewed_at_ms = ?4, updated_at_ms = ?4, revision = ?5 "
    "WHERE id = ?6 AND revision = ?7 AND is_enabled = 1";
constexpr std::string_view kInsertEventSql =
    "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, elapsed_ms, "
    "base_card_revision, result_card_revision, previous_due_at_ms, scheduled_due_at_ms, "
    "stability, difficulty, interval_days, algorithm_revision, created_at_ms, study_day_start_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?4, ?14)";
constexpr std::string_view kForgottenItemSql =
    "SELECT i.id, i.semantic_key, i.importance FROM learning_items i "
    "JOIN review_cards c ON c.learning_item_id = i.id WHERE c.id = ?1 AND i.importance < 5";

CoreError store_error(const char* message) {
  return CoreError::database_operation(message);
}

CoreError card_inactive(std::string_view card_id) {
  auto error = CoreError::make(ErrorKind::InvalidArgument, "复习卡已停用或学习项不在复习中");
  error.details["reason"] = "REVIEW_CARD_INACTIVE";
  error.details["entityType"] = "REVIEW_CARD";
  error.details["entityId"] = std::string(card_id);
  return error;
}

Status validate_request(const SubmitReviewRequest& request) {
  if (auto valid = check_client_request_id(request.clientRequestId); !valid) return valid;
  if (!ids::parse_uuid(request.cardId)) {
    return fail(CoreError::invalid_field("cardId", "必须是 UUID"));
  }
  if (request.reviewedAtMs < 0) {
    return fail(CoreError::invalid_field("reviewedAtMs", "复习时间不能为负数"));
  }
  if (request.elapsedMs > kMaxAnswerElapsedMs) {
    return fail(CoreError::invalid_field("elapsedMs", "单次复习用时不能超过 24 小时"));
  }
  return {};
}

// Everything the event row, the outcome and the sync payload share.
struct Answer {
  std::string event_id;
  const SubmitReviewRequest& request;
  std::optional<int64_t> study_day_start_ms;
  int64_t base_revision = 0;
  int64_t result_revision = 0;
  int64_t previous_due_at_ms = 0;
  ScheduledReview scheduled;
  std::string algorithm_revision;
};

nlohmann::json review_submitted_payload(const Answer& a) {
  return codec::review_payload_value(
      a.request.clientRequestId,
      ReviewEventWire{a.event_id, a.request.cardId, a.request.rating, a.request.reviewedAtMs,
                      a.study_day_start_ms, a.request.elapsedMs,
                      static_cast<uint64_t>(a.base_revision),
                      static_cast<uint64_t>(a.result_revision), a.previous_due_at_ms,
                      a.scheduled.due_at_ms, a.scheduled.stability, a.scheduled.difficulty,
                      a.scheduled.interval_days, a.algorithm_revision});
}

Status write_answer(db::Connection& connection, const Answer& a, int64_t elapsed_ms) {
  {
    auto update = connection.prepared(kUpdateCardSql);
    update.bind(1, a.scheduled.due_at_ms)
        .bind(2, a.scheduled.stability)
        .bind(3, a.scheduled.difficulty)
        .bind(4, a.request.reviewedAtMs)
        .bind(5, a.result_revision)
        .bind(6, a.request.cardId)
        .bind(7, a.base_revision);
    const auto changed = update.execute();
    if (!changed) return fail(store_error("更新复习卡失败"));
    if (*changed != 1) {
      const auto revision = static_cast<uint64_t>(a.base_revision);
      return fail(
          CoreError::revision_conflict("REVIEW_CARD", a.request.cardId, revision, revision));
    }
  }
  auto insert = connection.prepared(kInsertEventSql);
  insert.bind(1, a.event_id)
      .bind(2, a.request.cardId)
      .bind(3, to_text(a.request.rating))
      .bind(4, a.request.reviewedAtMs)
      .bind(5, elapsed_ms)
      .bind(6, a.base_revision)
      .bind(7, a.result_revision)
      .bind(8, a.previous_due_at_ms)
      .bind(9, a.scheduled.due_at_ms)
      .bind(10, a.scheduled.stability)
      .bind(11, a.scheduled.difficulty)
      .bind(12, a.scheduled.interval_days)
      .bind(13, a.algorithm_revision)
      .bind(14, a.study_day_start_ms);
  if (!insert.execute()) return fail(store_error("写入复习事件失败"));
  return {};
}

}  // namespace

Status promote_forgotten_word_importance(db::Connection& connection, std::string_view card_id,
                                         int64_t reviewed_at_ms) {
  std::string item_id;
  std::string semantic_key;
  int64_t importance = 0;
  {
    auto select = connection.prepared(kForgottenItemSql);
    select.bind(1, card_id);
    const auto row = select.step();
    if (!row) return fail(store_error("读取遗忘单词星级失败"));
    if (!*row) return {};
    if (select.column_type(0) != SQLITE_TEXT || select.column_type(1) != SQLITE_TEXT ||
        select.column_type(2) != SQLITE_INTEGER) {
      return fail(store_error("读取遗忘单词星级失败"));
    }
    item_id = select.column_text(0);
    semantic_key = select.column_text(1);
    importance = select.column_int64(2);
  }
  if (auto set = set_item_importance(connection, item_id, static_cast<uint32_t>(importance + 1));
      !set) {
    return fail(set.error());
  }
  if (auto touched = touch_learning_item(connection, item_id, reviewed_at_ms); !touched) {
    return fail(touched.error());
  }
  const auto view = load_learning_item_view(connection, item_id);
  if (!view) return fail(view.error());
  const std::string operation_id = ids::new_uuid_v7();
  const auto payload = build_learning_payload(
      operation_id, semantic_key,
      {.item_created = false, .full_lists = true, .authoritative_review_progress = false}, &*view,
      *view, nullptr);
  return enqueue_learning_item_event(connection, item_id, "LEARNING_ITEM_UPDATED",
                                     kPromoteOperation, operation_id, payload, *view,
                                     view->updatedAtMs);
}

Result<ReviewOutcome> submit_review_impl(db::Connection& connection, std::string_view wordbook_id,
                                         const FsrsModel& model, const SubmitReviewRequest& request,
                                         std::optional<int64_t> makeup_day_start_ms) {
  if (auto valid = validate_request(request); !valid) return fail(valid.error());
  if (auto in_scope = card_in_wordbook_scope(connection, request.cardId); !in_scope) {
    return fail(in_scope.error());
  }
  // Immediate: the card read below must still hold when the card is written, even with another
  // connection writing to the same file.
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始复习事务"));

  auto replay = find_replay<ReviewOutcome>(connection, kOperation, request.clientRequestId);
  if (!replay) return fail(replay.error());
  if (*replay) return std::move(**replay);

  if (makeup_day_start_ms) {
    const auto held = day_plans::is_card_in_open_plan(connection, wordbook_id, *makeup_day_start_ms,
                                                      request.reviewedAtMs, request.cardId);
    if (!held) return fail(held.error());
    if (!*held || *makeup_day_start_ms >= request.reviewedAtMs) {
      return fail(
          CoreError::invalid_field("studyDayStartMs", "补卡计划已过期、完成或题目不属于该日期"));
    }
  }

  const auto card = load_card_schedule_state(connection, request.cardId);
  if (!card) return fail(card.error());
  if (!card->is_enabled || (card->item_state != "KNOWN" && card->item_state != "LEARNING")) {
    return fail(card_inactive(request.cardId));
  }
  if (card->revision != request.baseCardRevision) {
    return fail(CoreError::revision_conflict("REVIEW_CARD", request.cardId,
                                             request.baseCardRevision, card->revision));
  }
  if (card->last_reviewed_at_ms && request.reviewedAtMs < *card->last_reviewed_at_ms) {
    return fail(CoreError::invalid_field("reviewedAtMs", "复习时间早于该卡片上一次复习时间"));
  }
  const auto preferences = load_review_preferences(connection);
  if (!preferences) return fail(preferences.error());
  const auto scheduled = schedule_review(
      model, card_memory_state(card->stability, card->difficulty), request.rating,
      elapsed_review_days(card->last_reviewed_at_ms, request.reviewedAtMs), request.reviewedAtMs,
      preferences->desiredRetention, preferences->maxIntervalDays);
  if (!scheduled) return fail(scheduled.error());

  if (card->revision == UINT64_MAX) return fail(err_card_revision_out_of_range());
  const auto result_revision = checked_i64(card->revision + 1, "result revision");
  if (!result_revision) return fail(result_revision.error());
  const auto base_revision = checked_i64(card->revision, "base revision");
  if (!base_revision) return fail(base_revision.error());
  const auto elapsed_ms = checked_i64(request.elapsedMs, "elapsed time");
  if (!elapsed_ms) return fail(elapsed_ms.error());

  const Answer answer{
      ids::new_uuid_v7(),
      request,
      makeup_day_start_ms,
      *base_revision,
      *result_revision,
      card->due_at_ms,
      *scheduled,
      fsrs_version_label(preferences->desiredRetention, preferences->maxIntervalDays)};
  if (auto written = write_answer(connection, answer, *elapsed_ms); !written) {
    return fail(written.error());
  }
  if (auto mastery = recompute_mastery_cycle(connection, request.cardId); !mastery) {
    return fail(mastery.error());
  }
  if (request.rating == ReviewRating::Again) {
    if (auto promoted =
            promote_forgotten_word_importance(connection, request.cardId, request.reviewedAtMs);
        !promoted) {
      return fail(promoted.error());
    }
  }
  auto card_view = load_review_card(connection, request.cardId);
  if (!card_view) return fail(card_view.error());
  ReviewOutcome outcome{answer.event_id, std::move(*card_view), request.rating,
                        scheduled->interval_days, scheduled->due_at_ms};
  if (auto queued =
          enqueue_review_submitted(connection, request.cardId, request.clientRequestId,
                                   review_submitted_payload(answer), outcome, request.reviewedAtMs);
      !queued) {
    return fail(queued.error());
  }
  if (!transaction->commit()) return fail(store_error("提交复习事务失败"));
  return outcome;
}

}  // namespace korvale::learning::repository
