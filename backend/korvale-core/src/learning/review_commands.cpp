#include "learning/review_commands.hpp"

#include "learning/known_word_sample.hpp"

namespace korvale::learning::repository {

Result<StudyQueue> get_study_queue(CoreDatabase& database, const StudyQueueRequest& request) {
  return build_study_queue(database.connection, request, false);
}

Result<StudyQueue> get_makeup_study_queue(CoreDatabase& database,
                                          const StudyQueueRequest& request) {
  return build_study_queue(database.connection, request, true);
}

Result<ReviewOutcome> submit_review(CoreDatabase& database, const SubmitReviewRequest& request) {
  return submit_review_impl(database.connection, database.wordbook_scope,
                            database.scheduler_model, request, std::nullopt);
}

Result<ReviewOutcome> submit_makeup_review(CoreDatabase& database,
                                           const SubmitReviewRequest& request,
                                           int64_t study_day_start_ms) {
  return submit_review_impl(database.connection, database.wordbook_scope,
                            database.scheduler_model, request, study_day_start_ms);
}

Result<std::vector<std::string>> sample_known_words(CoreDatabase& database, uint32_t count,
                                                    uint64_t seed,
                                                    std::span<const std::string> excluded) {
  return known_word_sample::sample_known_words(database.connection, database.wordbook_scope,
                                               count, seed, excluded);
}

Result<std::optional<day_plans::ReviewDayPlan>> get_review_day_plan(CoreDatabase& database,
                                                                    int64_t day_start_ms,
                                                                    int64_t now_ms) {
  return day_plans::load_day_plan(database.connection, database.wordbook_scope, day_start_ms,
                                  now_ms);
}

Result<day_plans::ReviewDayPlan> save_review_day_plan(
    CoreDatabase& database, const day_plans::SaveReviewDayPlanRequest& request) {
  return day_plans::save_review_day_plan(database.connection, database.wordbook_scope, request);
}

Result<std::vector<std::string>> get_reserved_review_item_ids(CoreDatabase& database,
                                                              int64_t now_ms) {
  return day_plans::get_reserved_review_item_ids(database.connection, database.wordbook_scope,
                                                 now_ms);
}

Result<std::vector<day_plans::ReviewDayPlanSummary>> list_review_day_plans(
    CoreDatabase& database, int64_t first_day_start_ms, int64_t last_day_start_ms,
    int64_t now_ms) {
  return day_plans::list_review_day_plans(database.connection, database.wordbook_scope,
                                          first_day_start_ms, last_day_start_ms, now_ms);
}

Result<ReviewQueue> get_review_queue(CoreDatabase& database, const ReviewQueueRequest& request) {
  return get_review_queue(database.connection, request);
}

Result<ReviewDashboard> get_review_dashboard(CoreDatabase& database,
                                             const ReviewDashboardRequest& request) {
  return get_review_dashboard(database.connection, request);
}

Result<TodayReviewSummary> get_today_review_summary(CoreDatabase& database,
                                                    int64_t due_before_ms) {
  return get_today_review_summary(database.connection, due_before_ms);
}

Result<ReviewIntervalPreviews> preview_review_intervals(CoreDatabase& database,
                                                        std::string_view card_id,
                                                        int64_t reviewed_at_ms) {
  return preview_review_intervals(database.connection, database.scheduler_model, card_id,
                                  reviewed_at_ms);
}

Result<ReviewPreferences> get_review_preferences(CoreDatabase& database) {
  return get_review_preferences(database.connection);
}

Result<ReviewPreferences> save_review_preferences(CoreDatabase& database,
                                                  const SaveReviewPreferencesRequest& request) {
  return save_review_preferences(database.connection, request);
}

Result<std::vector<UserPreferenceView>> list_user_preferences(CoreDatabase& database) {
  return list_user_preferences(database.connection);
}

Result<UserPreferencePage> list_user_preferences_page(CoreDatabase& database,
                                                      const UserPreferenceQuery& query) {
  return list_user_preferences_page(database.connection, query);
}

Result<UserPreferenceView> save_user_preference(CoreDatabase& database,
                                                const SaveUserPreferenceRequest& request) {
  return save_user_preference(database.connection, request);
}

}  // namespace korvale::learning::repository
