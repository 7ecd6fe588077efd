// Keys of the learning payload records (declaration order = array order). Internal.
#pragma once

#include "codec/learning_view_shapes.hpp"
#include "learning/learning_payloads.hpp"

namespace korvale::codec {

template <>
struct RecordShape<learning::LearningEvidenceWire> {
  using R = learning::LearningEvidenceWire;
  static constexpr std::string_view name = "LearningEvidenceWire";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("id", &R::id),
      defaulted("dictionaryId", &R::dictionaryId),
      defaulted("dictionaryEntryOrdinal", &R::dictionaryEntryOrdinal),
      defaulted("meaning", &R::meaning),
      required("createdAtMs", &R::createdAtMs),
  };
};

// Every key defaulted: an empty object or array is an empty delta, and a short array leaves the
// positions after it at their defaults.
template <>
struct RecordShape<learning::LearningDeltaWire> {
  using R = learning::LearningDeltaWire;
  static constexpr std::string_view name = "LearningDeltaWire";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr size_t min_array = 0;
  static constexpr auto fields = std::tuple{
      defaulted("itemCreated", &R::itemCreated),
      defaulted("occurrences", &R::occurrences),
      defaulted("tags", &R::tags),
      defaulted("reviewCards", &R::reviewCards),
      defaulted("studyExamples", &R::studyExamples),
      defaulted("evidence", &R::evidence),
  };
};

template <>
struct RecordShape<learning::LearningSnapshotV3> {
  using R = learning::LearningSnapshotV3;
  static constexpr std::string_view name = "LearningSnapshotV3";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("id", &R::id),
      defaulted("wordbookId", &R::wordbookId),
      required("kind", &R::kind),
      required("surface", &R::surface),
      required("normalizedSurface", &R::normalizedSurface),
      required("languageTag", &R::languageTag),
      defaulted("userMeaning", &R::userMeaning),
      defaulted("userNote", &R::userNote),
      required("importance", &R::importance),
      required("state", &R::state),
      required("revision", &R::revision),
      defaulted("selectedDictionaryEntry", &R::selectedDictionaryEntry),
      defaulted("tags", &R::tags),
      defaulted("reviewCards", &R::reviewCards),
      required("createdAtMs", &R::createdAtMs),
      required("updatedAtMs", &R::updatedAtMs),
  };
};

template <>
struct RecordShape<learning::LearningPayloadV1> {
  using R = learning::LearningPayloadV1;
  static constexpr std::string_view name = "LearningPayloadV1";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields =
      std::tuple{required("schemaVersion", &R::schemaVersion), required("item", &R::item)};
};

template <>
struct RecordShape<learning::LearningPayloadV2> {
  using R = learning::LearningPayloadV2;
  static constexpr std::string_view name = "LearningPayloadV2";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("semanticKey", &R::semanticKey),
      required("delta", &R::delta),
      required("snapshot", &R::snapshot),
  };
};

template <>
struct RecordShape<learning::LearningPayloadV3> {
  using R = learning::LearningPayloadV3;
  static constexpr std::string_view name = "LearningPayloadV3";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("semanticKey", &R::semanticKey),
      defaulted("authoritativeReviewProgress", &R::authoritativeReviewProgress),
      required("delta", &R::delta),
      required("snapshot", &R::snapshot),
  };
};

// The one learning payload that refuses undeclared keys.
template <>
struct RecordShape<learning::LearningItemArchivedV1> {
  using R = learning::LearningItemArchivedV1;
  static constexpr std::string_view name = "LearningItemArchivedV1";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("logicalOperationId", &R::logicalOperationId),
      required("itemId", &R::itemId),
      required("archivedAtMs", &R::archivedAtMs),
      required("resultRevision", &R::resultRevision),
  };
};

}  // namespace korvale::codec
