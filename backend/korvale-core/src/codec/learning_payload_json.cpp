#include "codec/learning_payload_json.hpp"

#include "codec/learning_payload_shapes.hpp"

namespace korvale::learning {

LearningSnapshotV3 snapshot_of(const LearningItemView& view, bool full_lists) {
  LearningSnapshotV3 snapshot;
  snapshot.id = view.id;
  snapshot.wordbookId = view.wordbookId;
  snapshot.kind = view.kind;
  snapshot.surface = view.surface;
  snapshot.normalizedSurface = view.normalizedSurface;
  snapshot.languageTag = view.languageTag;
  snapshot.userMeaning = view.userMeaning;
  snapshot.userNote = view.userNote;
  snapshot.importance = view.importance;
  snapshot.state = view.state;
  snapshot.revision = view.revision;
  snapshot.selectedDictionaryEntry = view.selectedDictionaryEntry;
  if (full_lists) {
    snapshot.tags = view.tags;
    snapshot.reviewCards = view.reviewCards;
  }
  snapshot.createdAtMs = view.createdAtMs;
  snapshot.updatedAtMs = view.updatedAtMs;
  return snapshot;
}

}  // namespace korvale::learning

namespace korvale::codec {

KORVALE_CODEC_INSTANTIATE(learning::LearningEvidenceWire);
KORVALE_CODEC_INSTANTIATE(learning::LearningDeltaWire);
KORVALE_CODEC_INSTANTIATE(learning::LearningSnapshotV3);
KORVALE_CODEC_INSTANTIATE(learning::LearningPayloadV1);
KORVALE_CODEC_INSTANTIATE(learning::LearningPayloadV2);
KORVALE_CODEC_INSTANTIATE(learning::LearningPayloadV3);
KORVALE_CODEC_INSTANTIATE(learning::LearningItemArchivedV1);

nlohmann::json learning_payload_v3_value(std::string_view logical_operation_id,
                                         const learning::LearningPayloadV3& payload) {
  auto value = to_json_value(payload);
  value["schemaVersion"] = 3;
  value["logicalOperationId"] = std::string(logical_operation_id);
  return value;
}

}  // namespace korvale::codec
