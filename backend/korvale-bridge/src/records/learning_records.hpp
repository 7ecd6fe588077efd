// The wire form of the learning store's records and enumerations as the call interface carries
// them: LearningItemDto and its nested records, ReviewCardDto, ReviewOutcomeDto,
// ReviewPreferencesDto, UserPreferenceDto. The store's views are encoded directly, field by field
// in wire order; a view's fields the wire does not carry (the item's wordbook) are left out.
// Enumerations travel as the int32 index of the store's own enumeration.
#pragma once

#include "learning/views.hpp"
#include "records/store_enumeration.hpp"
#include "wire/codec.hpp"
#include "wire/learning.hpp"
#include "wire/review.hpp"

namespace korvale::bridge::wire {

KORVALE_STORE_ENUMERATION(learning::LearningItemKind, LearningItemKindDto);
KORVALE_STORE_ENUMERATION(learning::LearningItemState, LearningItemStateDto);
KORVALE_STORE_ENUMERATION(learning::ReviewKind, ReviewKindDto);
KORVALE_STORE_ENUMERATION(learning::ReviewRating, ReviewRatingDto);
KORVALE_STORE_ENUMERATION(learning::ReviewQueueOrder, ReviewQueueOrderDto);
KORVALE_STORE_ENUMERATION(learning::ChoiceNeighborRelation, ChoiceNeighborRelationDto);
KORVALE_STORE_ENUMERATION(learning::ChoiceNeighborSource, ChoiceNeighborSourceDto);

template <>
struct Record<learning::DictionaryEntryRef> {
  using T = learning::DictionaryEntryRef;
  static constexpr auto fields = std::tuple{&T::dictionaryId, &T::ordinal};
};

template <>
struct Record<learning::TagView> {
  using T = learning::TagView;
  static constexpr auto fields = std::tuple{&T::id, &T::name};
};

template <>
struct Record<learning::OccurrenceView> {
  using T = learning::OccurrenceView;
  static constexpr auto fields =
      std::tuple{&T::id,      &T::sourceId, &T::sentence, &T::contextBefore, &T::contextAfter,
                 &T::startMs, &T::endMs,    &T::cueId,    &T::createdAtMs};
};

template <>
struct Record<learning::ReviewCardView> {
  using T = learning::ReviewCardView;
  static constexpr auto fields =
      std::tuple{&T::id,       &T::learningItemId, &T::kind,       &T::fsrsVersion,
                 &T::dueAtMs,  &T::stability,      &T::difficulty, &T::lastReviewedAtMs,
                 &T::revision, &T::isEnabled};
};

template <>
struct Record<learning::StudyExampleView> {
  using T = learning::StudyExampleView;
  static constexpr auto fields =
      std::tuple{&T::ordinal,          &T::dictionaryId,   &T::dictionaryEntryOrdinal,
                 &T::dictionaryTitle,  &T::darurid,        &T::translation,
                 &T::audioResourceKey, &T::hasAudioMarker, &T::createdAtMs};
};

template <>
struct Record<learning::ChoiceNeighborView> {
  using T = learning::ChoiceNeighborView;
  static constexpr auto fields =
      std::tuple{&T::word, &T::label, &T::relation, &T::source, &T::rank, &T::score};
};

// LearningItemDto: the view without its wordbook, the choice neighbours before the two times.
template <>
struct Record<learning::LearningItemView> {
  using T = learning::LearningItemView;
  static constexpr auto fields = std::tuple{&T::id,
                                            &T::kind,
                                            &T::surface,
                                            &T::normalizedSurface,
                                            &T::languageTag,
                                            &T::userMeaning,
                                            &T::userNote,
                                            &T::importance,
                                            &T::state,
                                            &T::revision,
                                            &T::selectedDictionaryEntry,
                                            &T::tags,
                                            &T::occurrences,
                                            &T::reviewCards,
                                            &T::studyExamples,
                                            &T::choiceNeighbors,
                                            &T::createdAtMs,
                                            &T::updatedAtMs};
};

template <>
struct Record<learning::ReviewOutcome> {
  using T = learning::ReviewOutcome;
  static constexpr auto fields =
      std::tuple{&T::eventId, &T::card, &T::rating, &T::intervalDays, &T::nextDueAtMs};
};

template <>
struct Record<learning::ReviewPreferences> {
  using T = learning::ReviewPreferences;
  static constexpr auto fields =
      std::tuple{&T::dailyNewLimit,   &T::dailyReviewLimit, &T::desiredRetention,
                 &T::maxIntervalDays, &T::queueOrder,       &T::burySiblings,
                 &T::leechThreshold,  &T::revision,         &T::updatedAtMs};
};

template <>
struct Record<learning::UserPreferenceView> {
  using T = learning::UserPreferenceView;
  static constexpr auto fields = std::tuple{&T::key, &T::valueJson, &T::revision, &T::updatedAtMs};
};

// Each store record travels exactly as the call interface declares its record.
static_assert(same_wire_shape<learning::DictionaryEntryRef, DictionaryEntryRefDto>);
static_assert(same_wire_shape<learning::TagView, TagDto>);
static_assert(same_wire_shape<learning::OccurrenceView, OccurrenceDto>);
static_assert(same_wire_shape<learning::ReviewCardView, ReviewCardDto>);
static_assert(same_wire_shape<learning::StudyExampleView, StudyExampleDto>);
static_assert(same_wire_shape<learning::ChoiceNeighborView, ChoiceNeighborDto>);
static_assert(same_wire_shape<learning::LearningItemView, LearningItemDto>);
static_assert(same_wire_shape<learning::ReviewOutcome, ReviewOutcomeDto>);
static_assert(same_wire_shape<learning::ReviewPreferences, ReviewPreferencesDto>);
static_assert(same_wire_shape<learning::UserPreferenceView, UserPreferenceDto>);

}  // namespace korvale::bridge::wire
