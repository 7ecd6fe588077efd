// The one set of review preferences of a learning database (daily limits, retention, longest
// interval, queue order, sibling burying, leech threshold), kept in the singleton row of
// review_preferences. The study queue, the review submission and the interval preview load it;
// the settings dialog reads and saves it with a revision check, idempotently under a client
// request id, and every save queues a sync event.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

// The stored text of a queue order, byte for byte; none for any other text.
std::optional<ReviewQueueOrder> parse_queue_order_column(std::string_view text);

// The singleton row; any failure (statement, missing row, a value the record cannot hold) is
// DATABASE_OPERATION_FAILED "读取复习设置失败". Nothing is defaulted.
Result<ReviewPreferences> load_review_preferences(db::Connection& connection);

// ReviewPreferencesPayloadV1: {"logicalOperationId", "preferences", "schemaVersion": 1}, every
// object key-ordered.
nlohmann::json review_preferences_json(std::string_view logical_operation_id,
                                       const ReviewPreferences& preferences);

struct SaveReviewPreferencesRequest {
  std::string clientRequestId;
  uint64_t expectedRevision = 0;
  uint32_t dailyNewLimit = 0;
  uint32_t dailyReviewLimit = 0;
  double desiredRetention = 0;
  uint32_t maxIntervalDays = 0;
  ReviewQueueOrder queueOrder = ReviewQueueOrder::Mixed;
  bool burySiblings = false;
  uint32_t leechThreshold = 0;
  int64_t updatedAtMs = 0;
};

// The field checks of a save, in their order; the first failure is INVALID_ARGUMENT naming it.
Status validate_review_preferences_request(const SaveReviewPreferencesRequest& request);

// Reads the record (no transaction).
Result<ReviewPreferences> get_review_preferences(db::Connection& connection);

// Saves the seven settings in one immediate transaction: replays a repeated client request id,
// refuses a stale expected revision, raises the revision, keeps the later update time and queues
// a REVIEW_PREFERENCES_SAVED event. A failure writes nothing.
Result<ReviewPreferences> save_review_preferences(db::Connection& connection,
                                                  const SaveReviewPreferencesRequest& request);

}  // namespace korvale::learning::repository
