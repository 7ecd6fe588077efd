// The read models of the learning store and review scheduling: a learning item with its nested
// lists, review cards, review preferences and outcomes. Field order is declaration order, which is
// also the member order when a record is written straight to JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/enum_text.hpp"

namespace korvale::learning {

enum class LearningItemKind : uint8_t { Word, Phrase, Sentence };
enum class LearningItemState : uint8_t { Learning, Known, Suspended, Archived };
// Only the first five kinds get new cards; the last three stay valid in stored rows and requests.
enum class ReviewKind : uint8_t {
  MeaningRecall,
  ReverseProduction,
  ContextCloze,
  Spelling,
  AudioRecognition,
  Dictation,
  EchoRepetition,
  SpokenResponse,
};
enum class ReviewRating : uint8_t { Again, Hard, Good, Easy };
enum class ReviewQueueOrder : uint8_t { DueFirst, Mixed, NewFirst };
enum class ChoiceNeighborRelation : uint8_t { Semantic, Form };
enum class ChoiceNeighborSource : uint8_t { WordList, Fallback };

struct DictionaryEntryRef {
  std::string dictionaryId;
  uint64_t ordinal = 0;
  bool operator==(const DictionaryEntryRef&) const = default;
};

struct TagView {
  std::string id;
  std::string name;
  bool operator==(const TagView&) const = default;
};

struct OccurrenceView {
  std::string id;
  std::optional<std::string> sourceId;
  std::string sentence;
  std::optional<std::string> contextBefore;
  std::optional<std::string> contextAfter;
  std::optional<uint64_t> startMs;
  std::optional<uint64_t> endMs;
  std::optional<std::string> cueId;
  int64_t createdAtMs = 0;
  bool operator==(const OccurrenceView&) const = default;
};

struct ReviewCardView {
  std::string id;
  std::string learningItemId;
  ReviewKind kind = ReviewKind::MeaningRecall;
  std::string fsrsVersion;
  int64_t dueAtMs = 0;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<int64_t> lastReviewedAtMs;
  uint64_t revision = 0;
  bool isEnabled = true;
  bool operator==(const ReviewCardView&) const = default;
};

struct StudyExampleView {
  uint32_t ordinal = 0;
  std::optional<std::string> dictionaryId;
  std::optional<uint64_t> dictionaryEntryOrdinal;
  std::optional<std::string> dictionaryTitle;
  std::string darurid;
  std::optional<std::string> translation;
  std::optional<std::string> audioResourceKey;
  bool hasAudioMarker = false;
  int64_t createdAtMs = 0;
  bool operator==(const StudyExampleView&) const = default;
};

struct ChoiceNeighborView {
  std::string word;
  std::string label;
  ChoiceNeighborRelation relation = ChoiceNeighborRelation::Semantic;
  ChoiceNeighborSource source = ChoiceNeighborSource::WordList;
  uint32_t rank = 0;
  int32_t score = 0;
  bool operator==(const ChoiceNeighborView&) const = default;
};

struct LearningItemView {
  std::string id;
  std::string wordbookId;
  LearningItemKind kind = LearningItemKind::Word;
  std::string surface;
  std::string normalizedSurface;
  std::string languageTag;
  std::optional<std::string> userMeaning;
  std::optional<std::string> userNote;
  uint32_t importance = 1;
  LearningItemState state = LearningItemState::Learning;
  uint64_t revision = 0;
  std::optional<DictionaryEntryRef> selectedDictionaryEntry;
  std::vector<TagView> tags;
  std::vector<OccurrenceView> occurrences;
  std::vector<ReviewCardView> reviewCards;
  std::vector<StudyExampleView> studyExamples;
  int64_t createdAtMs = 0;
  int64_t updatedAtMs = 0;
  std::vector<ChoiceNeighborView> choiceNeighbors;
  bool operator==(const LearningItemView&) const = default;
};

struct ReviewOutcome {
  std::string eventId;
  ReviewCardView card;
  ReviewRating rating = ReviewRating::Good;
  double intervalDays = 0;
  int64_t nextDueAtMs = 0;
  bool operator==(const ReviewOutcome&) const = default;
};

struct ReviewPreferences {
  uint32_t dailyNewLimit = 20;
  uint32_t dailyReviewLimit = 200;
  double desiredRetention = 0.9;
  uint32_t maxIntervalDays = 36500;
  ReviewQueueOrder queueOrder = ReviewQueueOrder::Mixed;
  bool burySiblings = true;
  uint32_t leechThreshold = 8;
  uint64_t revision = 0;
  int64_t updatedAtMs = 0;
  bool operator==(const ReviewPreferences&) const = default;
};

struct UserPreferenceView {
  std::string key;
  std::optional<std::string> valueJson;
  uint64_t revision = 0;
  int64_t updatedAtMs = 0;
  bool operator==(const UserPreferenceView&) const = default;
};

}  // namespace korvale::learning

namespace korvale {

template <>
struct EnumTexts<learning::LearningItemKind> {
  static constexpr std::array<std::string_view, 3> texts = {"WORD", "PHRASE", "SENTENCE"};
  static constexpr std::string_view invalid_message = "invalid learning item kind";
};
template <>
struct EnumTexts<learning::LearningItemState> {
  static constexpr std::array<std::string_view, 4> texts = {"LEARNING", "KNOWN", "SUSPENDED",
                                                            "ARCHIVED"};
  static constexpr std::string_view invalid_message = "invalid learning item state";
};
template <>
struct EnumTexts<learning::ReviewKind> {
  static constexpr std::array<std::string_view, 8> texts = {
      "MEANING_RECALL",    "REVERSE_PRODUCTION", "CONTEXT_CLOZE",   "SPELLING",
      "AUDIO_RECOGNITION", "DICTATION",          "ECHO_REPETITION", "SPOKEN_RESPONSE"};
  static constexpr std::string_view invalid_message = "invalid review kind";
};
template <>
struct EnumTexts<learning::ReviewRating> {
  static constexpr std::array<std::string_view, 4> texts = {"AGAIN", "HARD", "GOOD", "EASY"};
  static constexpr std::string_view invalid_message = "invalid review rating";
};
template <>
struct EnumTexts<learning::ReviewQueueOrder> {
  static constexpr std::array<std::string_view, 3> texts = {"DUE_FIRST", "MIXED", "NEW_FIRST"};
  static constexpr std::string_view invalid_message = "invalid review queue order";
};
template <>
struct EnumTexts<learning::ChoiceNeighborRelation> {
  static constexpr std::array<std::string_view, 2> texts = {"SEMANTIC", "FORM"};
  static constexpr std::string_view invalid_message = "invalid choice neighbor relation";
};
template <>
struct EnumTexts<learning::ChoiceNeighborSource> {
  static constexpr std::array<std::string_view, 2> texts = {"WORD_LIST", "FALLBACK"};
  static constexpr std::string_view invalid_message = "invalid choice neighbor source";
};

}  // namespace korvale
