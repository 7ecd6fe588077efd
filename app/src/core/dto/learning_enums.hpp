// The application's enumerations of learning items and review. Each has a twin in the call
// interface with the same values in the same order; the facade converts by index.
#pragma once

#include <QString>
#include <cstdint>

namespace korvale::app::core {

enum class LearningItemKind : int32_t { word, phrase, sentence };
enum class LearningItemState : int32_t { learning, known, suspended, archived };
enum class ReviewKind : int32_t {
  meaningRecall,
  reverseProduction,
  contextCloze,
  spelling,
  audioRecognition,
  dictation,
  echoRepetition,
  spokenResponse
};
enum class ReviewRating : int32_t { again, hard, good, easy };
enum class ReviewQueueOrder : int32_t { dueFirst, mixed, newFirst };
enum class ChoiceNeighborRelation : int32_t { semantic, form };
enum class ChoiceNeighborSource : int32_t { wordList, fallback };
// Worked out by the facade for each card of a queue.
enum class ReviewStage : int32_t { newCard, learning, due };
// The user's preferred kind of study example (stored by its value name).
enum class LearningExampleSource : int32_t { dictionary, original };

// The value's own name ("word", "meaningRecall" ...), as snapshot keys and stored settings use it.
QString valueName(LearningItemKind value);
QString valueName(LearningItemState value);
QString valueName(ReviewKind value);
QString valueName(ReviewRating value);
QString valueName(ReviewQueueOrder value);
QString valueName(ChoiceNeighborRelation value);
QString valueName(ChoiceNeighborSource value);
QString valueName(ReviewStage value);
QString valueName(LearningExampleSource value);

// The text form: the enumeration's name, a point and the value's name ("LearningItemKind.word").
QString textForm(LearningItemKind value);
QString textForm(LearningItemState value);
QString textForm(ReviewKind value);
QString textForm(ReviewRating value);
QString textForm(ReviewQueueOrder value);
QString textForm(ChoiceNeighborRelation value);
QString textForm(ChoiceNeighborSource value);
QString textForm(ReviewStage value);
QString textForm(LearningExampleSource value);

// The application value of a call-interface value, or the other way round: the same index.
template <class To, class From>
constexpr To byIndex(From value) {
  return static_cast<To>(static_cast<int32_t>(value));
}

}  // namespace korvale::app::core
