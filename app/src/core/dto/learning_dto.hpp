// The application's records of learning items: what the screens read of an item and what they
// ask the facade to collect, change, archive, list or import. Plain values; integers the call
// interface carries as 64-bit values (signed or not) are int64_t here.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/dto/learning_enums.hpp"

namespace korvale::app::core {

// An example sentence prepared for study, as collected with an item or read back from it.
struct PreparedStudyExampleDto {
  QString darurid;
  std::optional<QString> translation;
  // The title of the dictionary the example came from.
  std::optional<QString> source;
  std::optional<QString> dictionaryId;
  std::optional<int64_t> dictionaryEntryOrdinal;
  std::optional<QString> audioResourceKey;
  bool hasAudioMarker = false;
  std::optional<int64_t> createdAtMs;

  // The dictionary holds a recording of the example.
  bool hasDictionaryAudio() const {
    return dictionaryId && !dictionaryId->isEmpty() && audioResourceKey &&
           !audioResourceKey->isEmpty();
  }
};

// A distractor prepared for choice cards.
struct ChoiceNeighborDto {
  QString word;
  QString label;
  ChoiceNeighborRelation relation = ChoiceNeighborRelation::semantic;
  ChoiceNeighborSource source = ChoiceNeighborSource::wordList;
  int64_t rank = 0;
  int64_t score = 0;
};

struct LearningOccurrenceDto {
  std::optional<QString> sourceId;
  QString sentence;
  std::optional<int64_t> startMs;
  std::optional<int64_t> endMs;
};

// The schedule of one review card of an item.
struct ReviewCardScheduleDto {
  QString id;
  ReviewKind kind = ReviewKind::meaningRecall;
  int64_t dueAtMs = 0;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<int64_t> lastReviewedAtMs;
  int64_t revision = 0;
  bool isEnabled = false;
};

struct LearningItemDto {
  QString id;
  LearningItemKind kind = LearningItemKind::word;
  QString surface;
  std::optional<QString> userMeaning;
  std::optional<QString> userNote;
  LearningItemState state = LearningItemState::learning;
  QStringList tags;
  std::vector<LearningOccurrenceDto> occurrences;
  // Every card, enabled or not.
  std::vector<ReviewCardScheduleDto> reviewCards;
  std::vector<PreparedStudyExampleDto> studyExamples;
  std::vector<ChoiceNeighborDto> choiceNeighbors;
  std::optional<QString> selectedDictionaryId;
  std::optional<int64_t> selectedDictionaryEntryOrdinal;
  int64_t createdAtMs = 0;
  int64_t updatedAtMs = 0;
  int64_t revision = 0;
  int64_t occurrenceCount = 0;
  // The first occurrence sentence that is not blank, trimmed.
  std::optional<QString> firstOccurrenceSentence;
  // The kinds of the enabled cards, each once, the soonest due first.
  std::vector<ReviewKind> reviewKinds;
  int64_t importance = 0;
};

// The sentence around a looked-up word, as the listening screens fill it.
struct DictionaryContextDto {
  QString sentence;
  int64_t startMs = 0;
  int64_t endMs = 0;
  QString sourceTitle = QStringLiteral("当前听力材料");
};

struct CollectLearningItemRequestDto {
  QString clientRequestId;
  LearningItemKind kind = LearningItemKind::word;
  QString surface;
  // The entry shown to the user: dictionary id, ":" and the entry ordinal.
  std::optional<QString> dictionaryEntryId;
  std::optional<QString> userMeaning;
  std::optional<DictionaryContextDto> context;
  std::vector<PreparedStudyExampleDto> studyExamples;
  QStringList tags;
  int64_t importance = 0;
};

struct UpdateLearningItemRequestDto {
  QString clientRequestId;
  QString itemId;
  int64_t expectedRevision = 0;
  std::optional<QString> userMeaning;
  std::optional<QString> userNote;
  QStringList tags;
  LearningItemState state = LearningItemState::learning;
  // The kinds to keep enabled.
  std::vector<ReviewKind> reviewKinds;
  int64_t updatedAtMs = 0;
};

struct ArchiveLearningItemRequestDto {
  QString clientRequestId;
  QString itemId;
  int64_t expectedRevision = 0;
  int64_t archivedAtMs = 0;
};

struct LearningItemQueryDto {
  std::optional<QString> searchQuery;
  // Applied by the facade: items of other kinds are left out of the page.
  std::optional<LearningItemKind> kind;
  std::optional<LearningItemState> state;
  bool includeArchived = false;
  int64_t pageSize = 100;
  std::optional<QString> cursor;
};

struct LearningItemPageDto {
  std::vector<LearningItemDto> items;
  std::optional<QString> nextCursor;
};

// One record of an import from another application, or one word of a wordbook being set up.
struct LearningItemImportRecordDto {
  QString clientRequestId;
  LearningItemKind kind = LearningItemKind::word;
  QString surface;
  LearningItemState targetState = LearningItemState::learning;
  // A negative value stands for the current time.
  int64_t updatedAtMs = -1;
  bool hasLearningProgress = false;
  std::optional<QString> userMeaning;
  std::vector<PreparedStudyExampleDto> studyExamples;
  QStringList tags;
  int64_t importance = 1;
};

struct LearningItemImportBatchReportDto {
  int64_t importedCount = 0;
  int64_t skippedCount = 0;
  int64_t failedCount = 0;
};

struct LearningItemStateCountsDto {
  int64_t learning = 0;
  int64_t known = 0;
  int64_t unlearned = 0;
  int64_t suspended = 0;
  int64_t archived = 0;
};

struct CollectedWordTextPageDto {
  QStringList texts;
  std::optional<QString> nextCursor;
};

struct WordbookEntryDto {
  QString id;
  QString surface;
};

struct WordbookEntryPageDto {
  std::vector<WordbookEntryDto> entries;
  std::optional<QString> nextCursor;
};

struct UserPreferenceDto {
  QString key;
  // Absent for a deleted preference.
  std::optional<QString> valueJson;
  int64_t revision = 0;
  int64_t updatedAtMs = 0;
};

struct UserPreferenceQueryDto {
  std::optional<QString> keyPrefix;
  std::optional<QString> valueJsonContains;
  int64_t pageSize = 100;
  std::optional<QString> cursor;
};

struct UserPreferencePageDto {
  std::vector<UserPreferenceDto> preferences;
  int64_t totalCount = 0;
  std::optional<QString> nextCursor;
};

struct SaveUserPreferenceRequestDto {
  QString clientRequestId;
  QString key;
  // Absent deletes the value.
  std::optional<QString> valueJson;
  int64_t updatedAtMs = 0;
};

// The card kinds offered when an item is collected or imported: the kind's base list, keeping
// the meaning cards only with a meaning and the cloze only when the context holds the text as
// whole words; a phrase left with none gets spelling.
std::vector<ReviewKind> availableReviewKindsForLearningItem(LearningItemKind kind,
                                                            const std::optional<QString>& context,
                                                            const std::optional<QString>& meaning,
                                                            const QString& text);

}  // namespace korvale::app::core
