#include "codec/review_payload_json.hpp"

#include "codec/learning_view_shapes.hpp"

namespace korvale::codec {

template <>
struct RecordShape<learning::ReviewEventWire> {
  using R = learning::ReviewEventWire;
  static constexpr std::string_view name = "ReviewEventWire";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("id", &R::id),
      required("cardId", &R::cardId),
      required("rating", &R::rating),
      required("reviewedAtMs", &R::reviewedAtMs),
      defaulted("studyDayStartMs", &R::studyDayStartMs),
      required("elapsedMs", &R::elapsedMs),
      required("baseCardRevision", &R::baseCardRevision),
      required("resultCardRevision", &R::resultCardRevision),
      required("previousDueAtMs", &R::previousDueAtMs),
      required("scheduledDueAtMs", &R::scheduledDueAtMs),
      required("stability", &R::stability),
      required("difficulty", &R::difficulty),
      required("intervalDays", &R::intervalDays),
      required("algorithmRevision", &R::algorithmRevision),
  };
};

template <>
struct RecordShape<learning::ReviewPayloadV2> {
  using R = learning::ReviewPayloadV2;
  static constexpr std::string_view name = "ReviewPayloadV2";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{required("schemaVersion", &R::schemaVersion),
                                            required("reviewEvent", &R::reviewEvent)};
};

template <>
struct RecordShape<learning::ReviewPreferencesPayloadV1> {
  using R = learning::ReviewPreferencesPayloadV1;
  static constexpr std::string_view name = "ReviewPreferencesPayloadV1";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("logicalOperationId", &R::logicalOperationId),
      required("preferences", &R::preferences),
  };
};

template <>
struct RecordShape<learning::UserPreferencePayloadV1> {
  using R = learning::UserPreferencePayloadV1;
  static constexpr std::string_view name = "UserPreferencePayloadV1";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("logicalOperationId", &R::logicalOperationId),
      required("preference", &R::preference),
  };
};

KORVALE_CODEC_INSTANTIATE(learning::ReviewEventWire);
KORVALE_CODEC_INSTANTIATE(learning::ReviewPayloadV2);
KORVALE_CODEC_INSTANTIATE(learning::ReviewPreferencesPayloadV1);
KORVALE_CODEC_INSTANTIATE(learning::UserPreferencePayloadV1);

nlohmann::json review_payload_value(std::string_view client_request_id,
                                    const learning::ReviewEventWire& event) {
  auto value = to_json_value(learning::ReviewPayloadV2{2, event});
  value["logicalOperationId"] = std::string(client_request_id);
  return value;
}

nlohmann::json review_preferences_payload_value(std::string_view logical_operation_id,
                                                const learning::ReviewPreferences& preferences) {
  return to_json_value(
      learning::ReviewPreferencesPayloadV1{1, std::string(logical_operation_id), preferences});
}

nlohmann::json user_preference_payload_value(std::string_view client_request_id,
                                             const learning::UserPreferenceView& preference) {
  return to_json_value(
      learning::UserPreferencePayloadV1{1, std::string(client_request_id), preference});
}

}  // namespace korvale::codec
