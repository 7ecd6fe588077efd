// The keys of the learning read-model records, in declaration order (also the array-form order).
// Internal to the codec sources; callers use record_json.hpp.
#pragma once

#include "codec/record_codec.hpp"
#include "learning/views.hpp"

namespace korvale::codec {

template <>
struct RecordShape<learning::DictionaryEntryRef> {
  using R = learning::DictionaryEntryRef;
  static constexpr std::string_view name = "DictionaryEntryRef";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields =
      std::tuple{required("dictionaryId", &R::dictionaryId), required("ordinal", &R::ordinal)};
};

template <>
struct RecordShape<learning::TagView> {
  using R = learning::TagView;
  static constexpr std::string_view name = "TagView";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{required("id", &R::id), required("name", &R::name)};
};

template <>
struct RecordShape<learning::OccurrenceView> {
  using R = learning::OccurrenceView;
  static constexpr std::string_view name = "OccurrenceView";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("id", &R::id),
      defaulted("sourceId", &R::sourceId),
      required("sentence", &R::sentence),
      defaulted("contextBefore", &R::contextBefore),
      defaulted("contextAfter", &R::contextAfter),
      defaulted("startMs", &R::startMs),
      defaulted("endMs", &R::endMs),
      defaulted("cueId", &R::cueId),
      required("createdAtMs", &R::createdAtMs),
  };
};

template <>
struct RecordShape<learning::ReviewCardView> {
  using R = learning::ReviewCardView;
  static constexpr std::string_view name = "ReviewCardView";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("id", &R::id),
      required("learningItemId", &R::learningItemId),
      required("kind", &R::kind),
      required("fsrsVersion", &R::fsrsVersion),
      required("dueAtMs", &R::dueAtMs),
      defaulted("stability", &R::stability),
      defaulted("difficulty", &R::difficulty),
      defaulted("lastReviewedAtMs", &R::lastReviewedAtMs),
      required("revision", &R::revision),
      required("isEnabled", &R::isEnabled),
  };
};

template <>
struct RecordShape<learning::StudyExampleView> {
  using R = learning::StudyExampleView;
  static constexpr std::string_view name = "StudyExampleView";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("ordinal", &R::ordinal),
      defaulted("dictionaryId", &R::dictionaryId),
      defaulted("dictionaryEntryOrdinal", &R::dictionaryEntryOrdinal),
      defaulted("dictionaryTitle", &R::dictionaryTitle),
      required("darurid", &R::darurid),
      defaulted("translation", &R::translation),
      defaulted("audioResourceKey", &R::audioResourceKey),
      defaulted("hasAudioMarker", &R::hasAudioMarker),
      required("createdAtMs", &R::createdAtMs),
  };
};

// Read only: no writer ever emits a choice neighbour.
template <>
struct RecordShape<learning::ChoiceNeighborView> {
  using R = learning::ChoiceNeighborView;
  static constexpr std::string_view name = "ChoiceNeighborView";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("word", &R::word),         required("label", &R::label),
      required("relation", &R::relation), required("source", &R::source),
      required("rank", &R::rank),         required("score", &R::score),
  };
};

// `choiceNeighbors` keeps its array position 17 but is never written: stored responses and
// checkpoint snapshots carry no neighbours.
template <>
struct RecordShape<learning::LearningItemView> {
  using R = learning::LearningItemView;
  static constexpr std::string_view name = "LearningItemView";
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
      defaulted("importance", &R::importance),
      required("state", &R::state),
      required("revision", &R::revision),
      defaulted("selectedDictionaryEntry", &R::selectedDictionaryEntry),
      required("tags", &R::tags),
      required("occurrences", &R::occurrences),
      required("reviewCards", &R::reviewCards),
      defaulted("studyExamples", &R::studyExamples),
      read_only("choiceNeighbors", &R::choiceNeighbors),
      required("createdAtMs", &R::createdAtMs),
      required("updatedAtMs", &R::updatedAtMs),
  };
};

template <>
struct RecordShape<learning::ReviewOutcome> {
  using R = learning::ReviewOutcome;
  static constexpr std::string_view name = "ReviewOutcome";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("eventId", &R::eventId),         required("card", &R::card),
      required("rating", &R::rating),           required("intervalDays", &R::intervalDays),
      required("nextDueAtMs", &R::nextDueAtMs),
  };
};

template <>
struct RecordShape<learning::ReviewPreferences> {
  using R = learning::ReviewPreferences;
  static constexpr std::string_view name = "ReviewPreferences";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("dailyNewLimit", &R::dailyNewLimit),
      required("dailyReviewLimit", &R::dailyReviewLimit),
      required("desiredRetention", &R::desiredRetention),
      required("maxIntervalDays", &R::maxIntervalDays),
      required("queueOrder", &R::queueOrder),
      required("burySiblings", &R::burySiblings),
      required("leechThreshold", &R::leechThreshold),
      required("revision", &R::revision),
      required("updatedAtMs", &R::updatedAtMs),
  };
};

template <>
struct RecordShape<learning::UserPreferenceView> {
  using R = learning::UserPreferenceView;
  static constexpr std::string_view name = "UserPreferenceView";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("key", &R::key),
      defaulted("valueJson", &R::valueJson),
      required("revision", &R::revision),
      required("updatedAtMs", &R::updatedAtMs),
  };
};

}  // namespace korvale::codec
