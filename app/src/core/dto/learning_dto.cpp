#include "core/dto/learning_dto.hpp"

#include <array>

#include "core/dto/review_dto.hpp"
#include "core/review_card_text.hpp"

namespace korvale::app::core {
namespace {

template <size_t N>
QString nameAt(const std::array<const char*, N>& names, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < N ? QString::fromLatin1(names[index])
                                                      : QString::number(index);
}

bool isBlank(const std::optional<QString>& text) {
  return !text || text->trimmed().isEmpty();
}

}  // namespace

#define KORVALE_VALUE_NAMES(Enumeration, ...)                                  \
  QString valueName(Enumeration value) {                                       \
    static constexpr std::array names{__VA_ARGS__};                            \
    return nameAt(names, static_cast<int32_t>(value));                         \
  }                                                                            \
  QString textForm(Enumeration value) {                                        \
    return QStringLiteral(#Enumeration) + QLatin1Char('.') + valueName(value); \
  }

KORVALE_VALUE_NAMES(LearningItemKind, "word", "phrase", "sentence")
KORVALE_VALUE_NAMES(LearningItemState, "learning", "known", "suspended", "archived")
KORVALE_VALUE_NAMES(ReviewKind, "meaningRecall", "reverseProduction", "contextCloze", "spelling",
                    "audioRecognition", "dictation", "echoRepetition", "spokenResponse")
KORVALE_VALUE_NAMES(ReviewRating, "again", "hard", "good", "easy")
KORVALE_VALUE_NAMES(ReviewQueueOrder, "dueFirst", "mixed", "newFirst")
KORVALE_VALUE_NAMES(ChoiceNeighborRelation, "semantic", "form")
KORVALE_VALUE_NAMES(ChoiceNeighborSource, "wordList", "fallback")
KORVALE_VALUE_NAMES(ReviewStage, "newCard", "learning", "due")
KORVALE_VALUE_NAMES(LearningExampleSource, "dictionary", "original")

#undef KORVALE_VALUE_NAMES

std::vector<ReviewKind> availableReviewKindsForLearningItem(LearningItemKind kind,
                                                            const std::optional<QString>& context,
                                                            const std::optional<QString>& meaning,
                                                            const QString& text) {
  std::vector<ReviewKind> base;
  switch (kind) {
    case LearningItemKind::word:
      base = {ReviewKind::meaningRecall, ReviewKind::reverseProduction, ReviewKind::spelling};
      break;
    case LearningItemKind::phrase:
      base = {ReviewKind::meaningRecall, ReviewKind::reverseProduction, ReviewKind::contextCloze};
      break;
    case LearningItemKind::sentence:
      base = {ReviewKind::meaningRecall, ReviewKind::contextCloze};
      break;
  }
  const bool hasMeaning = !isBlank(meaning);
  const bool contextHoldsText = context && containsWholeWords(*context, text);
  std::vector<ReviewKind> kept;
  for (const ReviewKind reviewKind : base) {
    switch (reviewKind) {
      case ReviewKind::meaningRecall:
      case ReviewKind::reverseProduction:
        if (hasMeaning) kept.push_back(reviewKind);
        break;
      case ReviewKind::contextCloze:
        if (contextHoldsText) kept.push_back(reviewKind);
        break;
      default:
        kept.push_back(reviewKind);
    }
  }
  if (kept.empty() && kind == LearningItemKind::phrase && !text.trimmed().isEmpty()) {
    kept.push_back(ReviewKind::spelling);
  }
  return kept;
}

bool isValidMediaAnchor(const std::optional<QString>& sourceId,
                        const std::optional<QString>& subtitleTrackId,
                        std::optional<int64_t> cueOrdinal, std::optional<int64_t> startMs,
                        std::optional<int64_t> endMs) {
  if (isBlank(sourceId)) return false;
  if (!isBlank(subtitleTrackId) && cueOrdinal && *cueOrdinal >= 0) return true;
  return startMs && endMs && *startMs >= 0 && *startMs < *endMs;
}

ListeningOpenRequest ListeningOpenRequest::fromReviewCard(const ReviewCardDto& card) {
  ListeningOpenRequest request;
  request.cardId = card.id;
  request.reviewKind = card.reviewKind;
  request.sentence = card.context.trimmed().isEmpty() ? card.prompt : card.context;
  request.learningItemId = card.learningItemId;
  request.sourceId = card.sourceId;
  request.subtitleTrackId = card.subtitleTrackId;
  request.cueOrdinal = card.cueOrdinal;
  request.startMs = card.startMs;
  request.endMs = card.endMs;
  request.sourceTitle = card.sourceTitle;
  return request;
}

}  // namespace korvale::app::core
