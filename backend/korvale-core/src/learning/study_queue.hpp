// The study queue: the cards a user works through on one study day in the active wordbook, new
// items that were never studied successfully and due cards of items already introduced, under the
// daily limits of the review preferences. One candidate query does the set work in the database;
// the ordering rules run in memory (study_card_selection.hpp); only the returned page is hydrated.
//
// The same builder serves today's queue and the queue of a missed day being made up; a make-up
// queue may be served until 194 hours after the day's start. Words reserved by another day's open
// make-up plan are left out.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/review_queue.hpp"

namespace korvale::learning::repository {

struct StudyQueueRequest {
  int64_t asOfMs = 0;        // now; due cards are those due at or before it
  int64_t todayStartMs = 0;  // start of the study day; the day lasts 86,400,000 ms
  uint32_t pageSize = 0;     // 1..100
};

struct StudyQueue {
  std::vector<ReviewQueueItem> items;
  uint32_t remainingNew = 0;
  uint32_t remainingReview = 0;
  uint64_t overLimitCount = 0;  // eligible candidates beyond today's allowance
};

struct DailyUsage {
  int64_t new_items = 0;     // items studied successfully for the first time that day
  int64_t review_cards = 0;  // other cards answered other than AGAIN that day
};

// Checks that `as_of_ms` lies in [today start, today start + one day); returns the day end.
Result<int64_t> validate_study_day(int64_t as_of_ms, int64_t today_start_ms);

// The day's use of the two daily limits in the active wordbook; an answer counts for the day of
// COALESCE(study_day_start_ms, reviewed_at_ms). A day without a successful answer anywhere costs
// one index probe.
Result<DailyUsage> count_daily_usage(db::Connection& connection, int64_t day_start_ms,
                                     int64_t day_end_ms);

// Builds the queue; `makeup` selects the make-up day checks. Writes nothing itself (hydrating an
// item may complete its pending choice-neighbour refresh).
Result<StudyQueue> build_study_queue(db::Connection& connection, const StudyQueueRequest& request,
                                     bool makeup);

}  // namespace korvale::learning::repository
