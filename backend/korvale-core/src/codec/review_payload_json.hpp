// Builders of the review, review-preference and user-preference payload values that review
// scheduling writes into the outbox (key-sorted; write_json gives the canonical text). Readers
// are the generic ones of record_json.hpp; the two preference payloads also read from text.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "learning/review_payloads.hpp"

namespace korvale::codec {

// `schemaVersion` 2, the event, and the submission's client request id as `logicalOperationId`
// (which the record reader ignores).
nlohmann::json review_payload_value(std::string_view client_request_id,
                                    const learning::ReviewEventWire& event);
nlohmann::json review_preferences_payload_value(std::string_view logical_operation_id,
                                                const learning::ReviewPreferences& preferences);
nlohmann::json user_preference_payload_value(std::string_view client_request_id,
                                             const learning::UserPreferenceView& preference);

}  // namespace korvale::codec
