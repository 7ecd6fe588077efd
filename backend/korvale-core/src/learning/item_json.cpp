#include "learning/item_json.hpp"

#include "codec/json_text.hpp"
#include "codec/record_json.hpp"

namespace korvale::learning::repository {

std::string response_text(const LearningItemView& view) {
  return codec::to_json_text(view);
}
std::string response_text(const ReviewOutcome& outcome) {
  return codec::to_json_text(outcome);
}
std::string response_text(const ReviewPreferences& preferences) {
  return codec::to_json_text(preferences);
}
std::string response_text(const UserPreferenceView& preference) {
  return codec::to_json_text(preference);
}

nlohmann::json json_value(const LearningItemView& view) {
  return codec::to_json_value(view);
}
nlohmann::json json_value(const LearningItemArchivedV1& payload) {
  return codec::to_json_value(payload);
}

std::string json_text(const nlohmann::json& value) {
  return codec::write_json(value);
}

std::optional<LearningItemView> parse_view_response(std::string_view text) {
  auto view = codec::from_json_text<LearningItemView>(text);
  if (!view) return std::nullopt;
  return std::move(*view);
}

}  // namespace korvale::learning::repository
