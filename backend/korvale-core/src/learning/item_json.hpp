// The JSON texts and values that the learning store keeps: responses stored for replay, the
// payloads of outbox events and checkpoint snapshots. All go through the shared record codecs,
// so every stored text is written the same way on every device.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "learning/learning_payloads.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

// Compact text, members in record order (the response stored for replay).
std::string response_text(const LearningItemView& view);
std::string response_text(const ReviewOutcome& outcome);
std::string response_text(const ReviewPreferences& preferences);
std::string response_text(const UserPreferenceView& preference);

// Key-sorted values.
nlohmann::json json_value(const LearningItemView& view);
nlohmann::json json_value(const LearningItemArchivedV1& payload);

// Compact canonical text of a key-sorted value (payloads, snapshots, cursors).
std::string json_text(const nlohmann::json& value);

// A stored view; nothing when the text is not one (nothing but blanks may follow the value).
std::optional<LearningItemView> parse_view_response(std::string_view text);

}  // namespace korvale::learning::repository
