// The review-scheduling commands of the workspace thread, on its learning database: each passes
// the database's connection, active wordbook and scheduler model to the operation it names and
// returns that operation's result unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "learning/core_database.hpp"
#include "learning/day_plans.hpp"
#include "learning/review_dashboard.hpp"
#include "learning/review_preferences.hpp"
#include "learning/review_queue.hpp"
#include "learning/review_submission.hpp"
#include "learning/review_summary.hpp"
#include "learning/study_queue.hpp"
#include "learning/user_preferences.hpp"

namespace korvale::learning::repository {

// GetStudyQueue (today) and GetMakeupStudyQueue (a missed day being made up).
Result<StudyQueue> get_study_queue(CoreDatabase& database, const StudyQueueRequest& request);
Result<StudyQueue> get_makeup_study_queue(CoreDatabase& database,
                                          const StudyQueueRequest& request);

// SubmitReview and SubmitMakeupReview (which carries the made-up day's start).
Result<ReviewOutcome> submit_review(CoreDatabase& database, const SubmitReviewRequest& request);
Result<ReviewOutcome> submit_makeup_review(CoreDatabase& database,
                                           const SubmitReviewRequest& request,
                                           int64_t study_day_start_ms);

// SampleKnownWords.
Result<std::vector<std::string>> sample_known_words(CoreDatabase& database, uint32_t count,
                                                    uint64_t seed,
                                                    std::span<const std::string> excluded);

// GetReviewDayPlan, SaveReviewDayPlan, GetReservedReviewItemIds, ListReviewDayPlans.
Result<std::optional<day_plans::ReviewDayPlan>> get_review_day_plan(CoreDatabase& database,
                                                                    int64_t day_start_ms,
                                                                    int64_t now_ms);
Result<day_plans::ReviewDayPlan> save_review_day_plan(
    CoreDatabase& database, const day_plans::SaveReviewDayPlanRequest& request);
Result<std::vector<std::string>> get_reserved_review_item_ids(CoreDatabase& database,
                                                              int64_t now_ms);
Result<std::vector<day_plans::ReviewDayPlanSummary>> list_review_day_plans(
    CoreDatabase& database, int64_t first_day_start_ms, int64_t last_day_start_ms,
    int64_t now_ms);

// GetReviewQueue, GetReviewDashboard, GetTodayReviewSummary, PreviewReviewIntervals.
Result<ReviewQueue> get_review_queue(CoreDatabase& database, const ReviewQueueRequest& request);
Result<ReviewDashboard> get_review_dashboard(CoreDatabase& database,
                                             const ReviewDashboardRequest& request);
Result<TodayReviewSummary> get_today_review_summary(CoreDatabase& database, int64_t due_before_ms);
Result<ReviewIntervalPreviews> preview_review_intervals(CoreDatabase& database,
                                                        std::string_view card_id,
                                                        int64_t reviewed_at_ms);

// GetReviewPreferences, SaveReviewPreferences.
Result<ReviewPreferences> get_review_preferences(CoreDatabase& database);
Result<ReviewPreferences> save_review_preferences(CoreDatabase& database,
                                                  const SaveReviewPreferencesRequest& request);

// ListUserPreferences, ListUserPreferencesPage, SaveUserPreference.
Result<std::vector<UserPreferenceView>> list_user_preferences(CoreDatabase& database);
Result<UserPreferencePage> list_user_preferences_page(CoreDatabase& database,
                                                      const UserPreferenceQuery& query);
Result<UserPreferenceView> save_user_preference(CoreDatabase& database,
                                                const SaveUserPreferenceRequest& request);

}  // namespace korvale::learning::repository
