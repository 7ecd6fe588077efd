// Recording one answer to one review card. In one transaction the submission checks the request,
// answers a repeated client request id from its stored outcome, checks that a make-up answer
// still belongs to an open make-up plan, checks the card and its revision, schedules the card,
// updates it, appends the review event, recomputes the item's mastery, raises the importance of a
// forgotten word (with its own sync event) and queues the REVIEW_SUBMITTED sync event. A failure
// at any step leaves the database as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/review_scheduling.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

struct SubmitReviewRequest {
  std::string clientRequestId;  // a version-7 UUID, used exactly as received
  std::string cardId;
  uint64_t baseCardRevision = 0;  // the card revision the client saw
  int64_t reviewedAtMs = 0;       // when the answer was given; the scheduling "now"
  uint64_t elapsedMs = 0;         // time spent on the card, at most one day
  ReviewRating rating = ReviewRating::Good;
};

inline constexpr uint64_t kMaxAnswerElapsedMs = 86'400'000;

// `makeup_day_start_ms` is the start of the missed day an answer makes up, none for an ordinary
// answer. The card must belong to the active wordbook.
Result<ReviewOutcome> submit_review_impl(db::Connection& connection, std::string_view wordbook_id,
                                         const FsrsModel& model, const SubmitReviewRequest& request,
                                         std::optional<int64_t> makeup_day_start_ms);

// After an AGAIN answer: the card's item gains one star (up to 5), a new revision and a
// LEARNING_ITEM_UPDATED event under a client request id of its own.
Status promote_forgotten_word_importance(db::Connection& connection, std::string_view card_id,
                                         int64_t reviewed_at_ms);

}  // namespace korvale::learning::repository
