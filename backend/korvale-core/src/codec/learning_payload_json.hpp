// Builders of the learning payload values that the learning store writes into the outbox. The
// values are key-sorted objects; write_json gives their canonical text. Readers of every payload
// version are the generic ones of record_json.hpp (from_json_value<LearningPayloadV3> ...).
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "learning/learning_payloads.hpp"

namespace korvale::codec {

// The version 3 payload: the record's members with `schemaVersion` 3 and, beside them, the event's
// `logicalOperationId` (which the record reader ignores). A checkpoint export adds its
// `stateCheckpointAtMs` and `masteryCycleStartEventId` members to the returned object.
nlohmann::json learning_payload_v3_value(std::string_view logical_operation_id,
                                         const learning::LearningPayloadV3& payload);

}  // namespace korvale::codec
