// Idempotent writes and the sync outbox. A write stores its result under the caller's client
// request id (request_replays), so a repeated call is answered without writing again; a change
// other devices must learn of also appends one outbox event with the same id, operation and
// result. Everything runs inside the caller's transaction.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

// A stored answer looked up by client request id: first in request_replays, then in sync_outbox.
struct StoredResponse {
  std::string operation;
  std::string response_json;
};
Result<std::optional<StoredResponse>> find_stored_response(db::Connection& connection,
                                                           std::string_view client_request_id);

// The stored LearningItemView of an earlier write of `operation` with this id, or nothing. The id
// used by another operation fails with the client-request-id conflict.
Result<std::optional<LearningItemView>> find_request_replay(db::Connection& connection,
                                                            std::string_view operation,
                                                            std::string_view client_request_id);

Status insert_request_replay(db::Connection& connection, std::string_view operation,
                             std::string_view client_request_id, std::string_view response_json,
                             int64_t created_at_ms);

// The replay row alone, for writes that end without a domain event.
Status record_learning_item_response(db::Connection& connection, std::string_view operation,
                                     std::string_view client_request_id,
                                     const LearningItemView& view, int64_t created_at_ms);
Status record_user_preference_response(db::Connection& connection,
                                       std::string_view client_request_id,
                                       const UserPreferenceView& preference, int64_t created_at_ms);

// The outbox writers: the replay row, then one PENDING outbox row with a new time-ordered id.
Status enqueue_review_submitted(db::Connection& connection, std::string_view card_id,
                                std::string_view client_request_id, const nlohmann::json& payload,
                                const ReviewOutcome& outcome, int64_t created_at_ms);
Status enqueue_learning_item_event(db::Connection& connection, std::string_view item_id,
                                   std::string_view event_type, std::string_view operation,
                                   std::string_view client_request_id,
                                   const nlohmann::json& payload, const LearningItemView& view,
                                   int64_t created_at_ms);
Status enqueue_review_preferences_saved(db::Connection& connection, std::string_view operation,
                                        std::string_view client_request_id,
                                        const nlohmann::json& payload,
                                        const ReviewPreferences& preferences,
                                        int64_t created_at_ms);
Status enqueue_user_preference_saved(db::Connection& connection, std::string_view key,
                                     std::string_view client_request_id,
                                     const nlohmann::json& payload,
                                     const UserPreferenceView& preference, int64_t created_at_ms);

}  // namespace korvale::learning::repository
