#include "core/learning_item_mapping.hpp"

#include <algorithm>

#include "core/review_card_text.hpp"

namespace korvale::app::core {

std::optional<std::string> toStd(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->toStdString();
}

std::optional<QString> fromStd(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

std::vector<std::string> toStd(const QStringList& texts) {
  std::vector<std::string> result;
  result.reserve(size_t(texts.size()));
  for (const QString& text : texts) result.push_back(text.toStdString());
  return result;
}

QStringList fromStd(const std::vector<std::string>& texts) {
  QStringList result;
  result.reserve(qsizetype(texts.size()));
  for (const std::string& text : texts) result << QString::fromStdString(text);
  return result;
}

PreparedStudyExampleDto mapStudyExample(const bridge::StudyExampleDto& example) {
  PreparedStudyExampleDto mapped;
  mapped.darurid = fromStd(example.darurid);
  mapped.translation = optionalText(example.translation);
  mapped.source = optionalText(example.dictionaryTitle);
  mapped.dictionaryId = optionalText(example.dictionaryId);
  if (example.dictionaryEntryOrdinal) {
    mapped.dictionaryEntryOrdinal = static_cast<int64_t>(*example.dictionaryEntryOrdinal);
  }
  mapped.audioResourceKey = optionalText(example.audioResourceKey);
  mapped.hasAudioMarker = example.hasAudioMarker;
  mapped.createdAtMs = example.createdAtMs;
  return mapped;
}

ChoiceNeighborDto mapChoiceNeighbor(const bridge::ChoiceNeighborDto& neighbor) {
  return ChoiceNeighborDto{fromStd(neighbor.word),
                           fromStd(neighbor.label),
                           byIndex<ChoiceNeighborRelation>(neighbor.relation),
                           byIndex<ChoiceNeighborSource>(neighbor.source),
                           neighbor.rank,
                           neighbor.score};
}

bridge::PreparedStudyExampleDto bridgePreparedStudyExample(const PreparedStudyExampleDto& example) {
  bridge::PreparedStudyExampleDto bridged;
  bridged.dictionaryId = toStd(optionalText(example.dictionaryId));
  if (example.dictionaryEntryOrdinal) {
    bridged.dictionaryEntryOrdinal = static_cast<uint64_t>(*example.dictionaryEntryOrdinal);
  }
  bridged.dictionaryTitle = toStd(optionalText(example.source));
  bridged.darurid = toStd(example.darurid);
  bridged.translation = toStd(optionalText(example.translation));
  bridged.audioResourceKey = toStd(optionalText(example.audioResourceKey));
  bridged.hasAudioMarker = example.hasAudioMarker;
  return bridged;
}

LearningItemDto mapLearningItem(const bridge::LearningItemDto& item) {
  LearningItemDto mapped;
  mapped.id = fromStd(item.id);
  mapped.kind = byIndex<LearningItemKind>(item.kind);
  mapped.surface = fromStd(item.surface);
  mapped.userMeaning = fromStd(item.userMeaning);
  mapped.userNote = fromStd(item.userNote);
  mapped.importance = item.importance;
  mapped.state = byIndex<LearningItemState>(item.state);
  for (const bridge::TagDto& tag : item.tags) mapped.tags << fromStd(tag.name);
  for (const bridge::OccurrenceDto& occurrence : item.occurrences) {
    LearningOccurrenceDto o;
    o.sourceId = optionalText(occurrence.sourceId);
    o.sentence = fromStd(occurrence.sentence);
    if (occurrence.startMs) o.startMs = static_cast<int64_t>(*occurrence.startMs);
    if (occurrence.endMs) o.endMs = static_cast<int64_t>(*occurrence.endMs);
    mapped.occurrences.push_back(std::move(o));
    if (!mapped.firstOccurrenceSentence) {
      mapped.firstOccurrenceSentence = optionalText(std::optional(occurrence.sentence));
    }
  }
  for (const bridge::ReviewCardDto& card : item.reviewCards) {
    mapped.reviewCards.push_back(
        ReviewCardScheduleDto{fromStd(card.id), byIndex<ReviewKind>(card.kind), card.dueAtMs,
                              card.stability, card.difficulty, card.lastReviewedAtMs,
                              static_cast<int64_t>(card.revision), card.isEnabled});
  }
  for (const auto& example : item.studyExamples) {
    mapped.studyExamples.push_back(mapStudyExample(example));
  }
  for (const auto& neighbor : item.choiceNeighbors) {
    mapped.choiceNeighbors.push_back(mapChoiceNeighbor(neighbor));
  }
  if (item.selectedDictionaryEntry) {
    mapped.selectedDictionaryId = fromStd(item.selectedDictionaryEntry->dictionaryId);
    mapped.selectedDictionaryEntryOrdinal =
        static_cast<int64_t>(item.selectedDictionaryEntry->ordinal);
  }
  mapped.createdAtMs = item.createdAtMs;
  mapped.updatedAtMs = item.updatedAtMs;
  mapped.revision = static_cast<int64_t>(item.revision);
  mapped.occurrenceCount = static_cast<int64_t>(item.occurrences.size());

  std::vector<const bridge::ReviewCardDto*> enabled;
  for (const auto& card : item.reviewCards) {
    if (card.isEnabled) enabled.push_back(&card);
  }
  std::stable_sort(enabled.begin(), enabled.end(),
                   [](const auto* a, const auto* b) { return a->dueAtMs < b->dueAtMs; });
  for (const bridge::ReviewCardDto* card : enabled) {
    const ReviewKind kind = byIndex<ReviewKind>(card->kind);
    if (std::find(mapped.reviewKinds.begin(), mapped.reviewKinds.end(), kind) ==
        mapped.reviewKinds.end()) {
      mapped.reviewKinds.push_back(kind);
    }
  }
  return mapped;
}

}  // namespace korvale::app::core
