// The learning module's records: the learning item as the call interface carries it (with its
// tags, occurrences, review cards, study examples and choice neighbours), the item requests
// (collect, update, archive, list, import), wordbook pages, state counts and the synced user
// preferences; and the calls that use them. Review queues, submissions, day plans and review
// preferences are in review.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wire/call.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge {

enum class LearningItemKindDto : int32_t { word, phrase, sentence };
enum class LearningItemStateDto : int32_t { learning, known, suspended, archived };
enum class ReviewKindDto : int32_t {
  meaningRecall,
  reverseProduction,
  contextCloze,
  spelling,
  audioRecognition,
  dictation,
  echoRepetition,
  spokenResponse
};
enum class ChoiceNeighborRelationDto : int32_t { semantic, form };
enum class ChoiceNeighborSourceDto : int32_t { wordList, fallback };

KORVALE_WIRE_ENUMERATION(LearningItemKindDto, sentence);
KORVALE_WIRE_ENUMERATION(LearningItemStateDto, archived);
KORVALE_WIRE_ENUMERATION(ReviewKindDto, spokenResponse);
KORVALE_WIRE_ENUMERATION(ChoiceNeighborRelationDto, form);
KORVALE_WIRE_ENUMERATION(ChoiceNeighborSourceDto, fallback);

// --- the learning item ------------------------------------------------------------------------

struct TagDto {
  std::string id;
  std::string name;
  bool operator==(const TagDto&) const = default;
};
KORVALE_WIRE_RECORD(TagDto, id, name);

struct DictionaryEntryRefDto {
  std::string dictionaryId;
  uint64_t ordinal = 0;
  bool operator==(const DictionaryEntryRefDto&) const = default;
};
KORVALE_WIRE_RECORD(DictionaryEntryRefDto, dictionaryId, ordinal);

struct OccurrenceDto {
  std::string id;
  std::optional<std::string> sourceId;
  std::string sentence;
  std::optional<std::string> contextBefore;
  std::optional<std::string> contextAfter;
  std::optional<uint64_t> startMs;
  std::optional<uint64_t> endMs;
  std::optional<std::string> cueId;
  int64_t createdAtMs = 0;
  bool operator==(const OccurrenceDto&) const = default;
};
KORVALE_WIRE_RECORD(OccurrenceDto, id, sourceId, sentence, contextBefore, contextAfter, startMs,
                    endMs, cueId, createdAtMs);

struct ReviewCardDto {
  std::string id;
  std::string learningItemId;
  ReviewKindDto kind = ReviewKindDto::meaningRecall;
  std::string fsrsVersion;
  int64_t dueAtMs = 0;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<int64_t> lastReviewedAtMs;
  uint64_t revision = 0;
  bool isEnabled = false;
  bool operator==(const ReviewCardDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewCardDto, id, learningItemId, kind, fsrsVersion, dueAtMs, stability,
                    difficulty, lastReviewedAtMs, revision, isEnabled);

struct StudyExampleDto {
  uint32_t ordinal = 0;
  std::optional<std::string> dictionaryId;
  std::optional<uint64_t> dictionaryEntryOrdinal;
  std::optional<std::string> dictionaryTitle;
  std::string darurid;
  std::optional<std::string> translation;
  std::optional<std::string> audioResourceKey;
  bool hasAudioMarker = false;
  int64_t createdAtMs = 0;
  bool operator==(const StudyExampleDto&) const = default;
};
KORVALE_WIRE_RECORD(StudyExampleDto, ordinal, dictionaryId, dictionaryEntryOrdinal, dictionaryTitle,
                    darurid, translation, audioResourceKey, hasAudioMarker, createdAtMs);

struct ChoiceNeighborDto {
  std::string word;
  std::string label;
  ChoiceNeighborRelationDto relation = ChoiceNeighborRelationDto::semantic;
  ChoiceNeighborSourceDto source = ChoiceNeighborSourceDto::wordList;
  uint32_t rank = 0;
  int32_t score = 0;
  bool operator==(const ChoiceNeighborDto&) const = default;
};
KORVALE_WIRE_RECORD(ChoiceNeighborDto, word, label, relation, source, rank, score);

struct LearningItemDto {
  std::string id;
  LearningItemKindDto kind = LearningItemKindDto::word;
  std::string surface;
  std::string normalizedSurface;
  std::string languageTag;
  std::optional<std::string> userMeaning;
  std::optional<std::string> userNote;
  uint32_t importance = 0;
  LearningItemStateDto state = LearningItemStateDto::learning;
  uint64_t revision = 0;
  std::optional<DictionaryEntryRefDto> selectedDictionaryEntry;
  std::vector<TagDto> tags;
  std::vector<OccurrenceDto> occurrences;
  std::vector<ReviewCardDto> reviewCards;
  std::vector<StudyExampleDto> studyExamples;
  std::vector<ChoiceNeighborDto> choiceNeighbors;
  int64_t createdAtMs = 0;
  int64_t updatedAtMs = 0;
  bool operator==(const LearningItemDto&) const = default;
};
KORVALE_WIRE_RECORD(LearningItemDto, id, kind, surface, normalizedSurface, languageTag, userMeaning,
                    userNote, importance, state, revision, selectedDictionaryEntry, tags,
                    occurrences, reviewCards, studyExamples, choiceNeighbors, createdAtMs,
                    updatedAtMs);

// --- item requests and pages ------------------------------------------------------------------

// CollectTargetDto: the tag is the item kind; a word carries its surface, a phrase or sentence
// its text, each with the language tag.
struct CollectTargetWord {
  std::string surface;
  std::string languageTag;
  bool operator==(const CollectTargetWord&) const = default;
};
KORVALE_WIRE_RECORD(CollectTargetWord, surface, languageTag);
struct CollectTargetPhrase {
  std::string text;
  std::string languageTag;
  bool operator==(const CollectTargetPhrase&) const = default;
};
KORVALE_WIRE_RECORD(CollectTargetPhrase, text, languageTag);
struct CollectTargetSentence {
  std::string text;
  std::string languageTag;
  bool operator==(const CollectTargetSentence&) const = default;
};
KORVALE_WIRE_RECORD(CollectTargetSentence, text, languageTag);
using CollectTargetDto =
    std::variant<CollectTargetWord, CollectTargetPhrase, CollectTargetSentence>;
KORVALE_WIRE_UNION(CollectTargetDto);

struct OccurrenceInputDto {
  std::optional<std::string> sourceId;
  std::string sentence;
  std::optional<std::string> contextBefore;
  std::optional<std::string> contextAfter;
  std::optional<uint64_t> startMs;
  std::optional<uint64_t> endMs;
  std::optional<std::string> cueId;
  bool operator==(const OccurrenceInputDto&) const = default;
};
KORVALE_WIRE_RECORD(OccurrenceInputDto, sourceId, sentence, contextBefore, contextAfter, startMs,
                    endMs, cueId);

struct PreparedStudyExampleDto {
  std::optional<std::string> dictionaryId;
  std::optional<uint64_t> dictionaryEntryOrdinal;
  std::optional<std::string> dictionaryTitle;
  std::string darurid;
  std::optional<std::string> translation;
  std::optional<std::string> audioResourceKey;
  bool hasAudioMarker = false;
  bool operator==(const PreparedStudyExampleDto&) const = default;
};
KORVALE_WIRE_RECORD(PreparedStudyExampleDto, dictionaryId, dictionaryEntryOrdinal, dictionaryTitle,
                    darurid, translation, audioResourceKey, hasAudioMarker);

struct CollectLearningItemRequestDto {
  std::string clientRequestId;
  CollectTargetDto target;
  std::optional<DictionaryEntryRefDto> selectedDictionaryEntry;
  std::optional<OccurrenceInputDto> occurrence;
  std::vector<PreparedStudyExampleDto> preparedStudyExamples;
  std::optional<std::string> userMeaning;
  std::vector<std::string> tags;
  uint32_t importance = 0;
  std::vector<ReviewKindDto> reviewKinds;
  int64_t occurredAtMs = 0;
  bool operator==(const CollectLearningItemRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(CollectLearningItemRequestDto, clientRequestId, target, selectedDictionaryEntry,
                    occurrence, preparedStudyExamples, userMeaning, tags, importance, reviewKinds,
                    occurredAtMs);

struct UpdateLearningItemRequestDto {
  std::string clientRequestId;
  std::string itemId;
  uint64_t expectedRevision = 0;
  std::optional<std::string> userMeaning;
  std::optional<std::string> userNote;
  std::vector<std::string> tags;
  LearningItemStateDto state = LearningItemStateDto::learning;
  std::vector<ReviewKindDto> enabledReviewKinds;
  int64_t updatedAtMs = 0;
  bool operator==(const UpdateLearningItemRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(UpdateLearningItemRequestDto, clientRequestId, itemId, expectedRevision,
                    userMeaning, userNote, tags, state, enabledReviewKinds, updatedAtMs);

struct ArchiveLearningItemRequestDto {
  std::string clientRequestId;
  std::string itemId;
  uint64_t expectedRevision = 0;
  int64_t archivedAtMs = 0;
  bool operator==(const ArchiveLearningItemRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(ArchiveLearningItemRequestDto, clientRequestId, itemId, expectedRevision,
                    archivedAtMs);

struct LearningItemQueryDto {
  std::optional<std::string> searchQuery;
  std::optional<LearningItemStateDto> state;
  bool includeArchived = false;
  uint32_t limit = 0;
  std::optional<std::string> cursor;
  bool operator==(const LearningItemQueryDto&) const = default;
};
KORVALE_WIRE_RECORD(LearningItemQueryDto, searchQuery, state, includeArchived, limit, cursor);

struct LearningItemPageDto {
  std::vector<LearningItemDto> items;
  std::optional<std::string> nextCursor;
  bool operator==(const LearningItemPageDto&) const = default;
};
KORVALE_WIRE_RECORD(LearningItemPageDto, items, nextCursor);

struct CollectedWordTextPageDto {
  std::vector<std::string> texts;
  std::optional<std::string> nextCursor;
  bool operator==(const CollectedWordTextPageDto&) const = default;
};
KORVALE_WIRE_RECORD(CollectedWordTextPageDto, texts, nextCursor);

struct LearningItemStateCountsDto {
  uint64_t learning = 0;
  uint64_t known = 0;
  uint64_t unlearned = 0;
  uint64_t suspended = 0;
  uint64_t archived = 0;
  bool operator==(const LearningItemStateCountsDto&) const = default;
};
KORVALE_WIRE_RECORD(LearningItemStateCountsDto, learning, known, unlearned, suspended, archived);

// --- wordbooks and imports --------------------------------------------------------------------

struct ImportLearningItemRequestDto {
  CollectLearningItemRequestDto request;
  LearningItemStateDto targetState = LearningItemStateDto::learning;
  int64_t updatedAtMs = 0;
  bool hasLearningProgress = false;
  bool operator==(const ImportLearningItemRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(ImportLearningItemRequestDto, request, targetState, updatedAtMs,
                    hasLearningProgress);

struct LearningItemImportBatchReportDto {
  uint32_t importedCount = 0;
  uint32_t skippedCount = 0;
  uint32_t failedCount = 0;
  bool operator==(const LearningItemImportBatchReportDto&) const = default;
};
KORVALE_WIRE_RECORD(LearningItemImportBatchReportDto, importedCount, skippedCount, failedCount);

struct WordbookEntryDto {
  std::string id;
  std::string surface;
  uint64_t revision = 0;
  bool operator==(const WordbookEntryDto&) const = default;
};
KORVALE_WIRE_RECORD(WordbookEntryDto, id, surface, revision);

struct WordbookEntryPageDto {
  std::vector<WordbookEntryDto> entries;
  std::optional<std::string> nextCursor;
  bool operator==(const WordbookEntryPageDto&) const = default;
};
KORVALE_WIRE_RECORD(WordbookEntryPageDto, entries, nextCursor);

// --- user preferences -------------------------------------------------------------------------

struct SaveUserPreferenceRequestDto {
  std::string clientRequestId;
  std::string key;
  std::optional<std::string> valueJson;
  int64_t updatedAtMs = 0;
  bool operator==(const SaveUserPreferenceRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(SaveUserPreferenceRequestDto, clientRequestId, key, valueJson, updatedAtMs);

struct UserPreferenceQueryDto {
  std::optional<std::string> keyPrefix;
  std::optional<std::string> valueJsonContains;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
  bool operator==(const UserPreferenceQueryDto&) const = default;
};
KORVALE_WIRE_RECORD(UserPreferenceQueryDto, keyPrefix, valueJsonContains, pageSize, cursor);

struct UserPreferenceDto {
  std::string key;
  std::optional<std::string> valueJson;
  uint64_t revision = 0;
  int64_t updatedAtMs = 0;
  bool operator==(const UserPreferenceDto&) const = default;
};
KORVALE_WIRE_RECORD(UserPreferenceDto, key, valueJson, revision, updatedAtMs);

struct UserPreferencePageDto {
  std::vector<UserPreferenceDto> preferences;
  std::optional<std::string> nextCursor;
  uint64_t totalCount = 0;
  bool operator==(const UserPreferencePageDto&) const = default;
};
KORVALE_WIRE_RECORD(UserPreferencePageDto, preferences, nextCursor, totalCount);

// --- calls --------------------------------------------------------------------------------------

namespace calls {

using std::optional, std::string, std::vector;

using ArchiveLearningItem = Signature<"archive_learning_item", "learning", kHandle, LearningItemDto,
                                      ArchiveLearningItemRequestDto>;
using CollectLearningItem = Signature<"collect_learning_item", "learning", kHandle, LearningItemDto,
                                      CollectLearningItemRequestDto>;
using EnsureWordbookWords = Signature<"ensure_wordbook_words", "learning", kHandle,
                                      LearningItemImportBatchReportDto, vector<string>, int64_t>;
using FindWordbookItem =
    Signature<"find_wordbook_item", "learning", kHandle, optional<LearningItemDto>, string>;
using GetLearningItemStateCounts =
    Signature<"get_learning_item_state_counts", "learning", kHandle, LearningItemStateCountsDto>;
using ImportLearningItemsBatch =
    Signature<"import_learning_items_batch", "learning", kHandle, LearningItemImportBatchReportDto,
              vector<ImportLearningItemRequestDto>>;
using ListCollectedWordTexts = Signature<"list_collected_word_texts", "learning", kHandle,
                                         CollectedWordTextPageDto, uint32_t, optional<string>>;
using ListLearningItems = Signature<"list_learning_items", "learning", kHandle, LearningItemPageDto,
                                    LearningItemQueryDto>;
using ListUserPreferences =
    Signature<"list_user_preferences", "learning", kHandle, vector<UserPreferenceDto>>;
using ListUserPreferencesPage = Signature<"list_user_preferences_page", "learning", kHandle,
                                          UserPreferencePageDto, UserPreferenceQueryDto>;
using ListWordbookEntries = Signature<"list_wordbook_entries", "learning", kHandle,
                                      WordbookEntryPageDto, string, uint32_t, optional<string>>;
using SampleKnownWords = Signature<"sample_known_words", "learning", kHandle, vector<string>,
                                   uint32_t, uint64_t, vector<string>>;
using SaveUserPreference = Signature<"save_user_preference", "learning", kHandle, UserPreferenceDto,
                                     SaveUserPreferenceRequestDto>;
using SetWordbookScope = Signature<"set_wordbook_scope", "learning", kHandle, void, string>;
using UpdateLearningItem = Signature<"update_learning_item", "learning", kHandle, LearningItemDto,
                                     UpdateLearningItemRequestDto>;

using LearningCalls =
    CallList<ArchiveLearningItem, CollectLearningItem, EnsureWordbookWords, FindWordbookItem,
             GetLearningItemStateCounts, ImportLearningItemsBatch, ListCollectedWordTexts,
             ListLearningItems, ListUserPreferences, ListUserPreferencesPage, ListWordbookEntries,
             SampleKnownWords, SaveUserPreference, SetWordbookScope, UpdateLearningItem>;

}  // namespace calls
}  // namespace korvale::bridge
