// The wire form of the learning item and wordbook requests and results (collect, update, archive,
// list, import, wordbook pages, state counts), encoded from and decoded into the learning store's
// own records, field by field in wire order.
#pragma once

#include "learning/batch_import.hpp"
#include "learning/item_commands.hpp"
#include "learning/item_writes.hpp"
#include "learning/wordbook_listing.hpp"
#include "records/learning_records.hpp"

namespace korvale::bridge::wire {

// CollectTargetDto: an enumeration with data. The tag is the item kind (word, phrase, sentence);
// every variant carries the text and its language tag.
template <>
struct Custom<learning::repository::CollectTarget> {
  using T = learning::repository::CollectTarget;
  using Wire = CollectTargetDto;
  static constexpr size_t minimum_size = 4 + 4 + 4;
  static void encode(Writer& writer, const T& target) {
    writer.write_i32(static_cast<int32_t>(target.kind));
    writer.write_text(target.text);
    writer.write_text(target.languageTag);
  }
  static T decode(Reader& reader) {
    const int32_t tag = reader.read_i32();
    if (static_cast<uint32_t>(tag) >= enum_count<learning::LearningItemKind>()) {
      unknown_union_tag(Union<Wire>::name, tag);
    }
    T target;
    target.kind = static_cast<learning::LearningItemKind>(tag);
    target.text = reader.read_text();
    target.languageTag = reader.read_text();
    return target;
  }
};

template <>
struct Record<learning::repository::OccurrenceInput> {
  using T = learning::repository::OccurrenceInput;
  static constexpr auto fields =
      std::tuple{&T::sourceId, &T::sentence, &T::contextBefore, &T::contextAfter,
                 &T::startMs,  &T::endMs,    &T::cueId};
};

template <>
struct Record<learning::repository::PreparedStudyExample> {
  using T = learning::repository::PreparedStudyExample;
  static constexpr auto fields =
      std::tuple{&T::dictionaryId, &T::ordinal,          &T::dictionaryTitle, &T::darurid,
                 &T::translation,  &T::audioResourceKey, &T::hasAudioMarker};
};

template <>
struct Record<learning::repository::CollectLearningItemRequest> {
  using T = learning::repository::CollectLearningItemRequest;
  static constexpr auto fields = std::tuple{&T::clientRequestId,
                                            &T::target,
                                            &T::selectedDictionaryEntry,
                                            &T::occurrence,
                                            &T::preparedStudyExamples,
                                            &T::userMeaning,
                                            &T::tags,
                                            &T::importance,
                                            &T::reviewKinds,
                                            &T::occurredAtMs};
};

template <>
struct Record<learning::repository::UpdateLearningItemRequest> {
  using T = learning::repository::UpdateLearningItemRequest;
  static constexpr auto fields = std::tuple{&T::clientRequestId,
                                            &T::itemId,
                                            &T::expectedRevision,
                                            &T::userMeaning,
                                            &T::userNote,
                                            &T::tags,
                                            &T::state,
                                            &T::enabledReviewKinds,
                                            &T::updatedAtMs};
};

template <>
struct Record<learning::repository::ArchiveLearningItemRequest> {
  using T = learning::repository::ArchiveLearningItemRequest;
  static constexpr auto fields =
      std::tuple{&T::clientRequestId, &T::itemId, &T::expectedRevision, &T::archivedAtMs};
};

// LearningItemQueryDto: its `limit` is the store's page size.
template <>
struct Record<learning::repository::LearningItemQuery> {
  using T = learning::repository::LearningItemQuery;
  static constexpr auto fields =
      std::tuple{&T::searchQuery, &T::state, &T::includeArchived, &T::pageSize, &T::cursor};
};

template <>
struct Record<learning::repository::LearningItemPage> {
  using T = learning::repository::LearningItemPage;
  static constexpr auto fields = std::tuple{&T::items, &T::nextCursor};
};

template <>
struct Record<learning::repository::ImportLearningItemRequest> {
  using T = learning::repository::ImportLearningItemRequest;
  static constexpr auto fields =
      std::tuple{&T::request, &T::targetState, &T::updatedAtMs, &T::hasLearningProgress};
};

// LearningItemImportBatchReportDto: imported, skipped as duplicates, failed.
template <>
struct Record<learning::repository::LearningItemImportBatchReport> {
  using T = learning::repository::LearningItemImportBatchReport;
  static constexpr auto fields = std::tuple{&T::created, &T::existing, &T::failed};
};

// WordbookEntryDto: the normalised surface only feeds the store's cursor and stays off the wire.
template <>
struct Record<learning::repository::WordbookEntry> {
  using T = learning::repository::WordbookEntry;
  static constexpr auto fields = std::tuple{&T::id, &T::surface, &T::revision};
};

template <>
struct Record<learning::repository::WordbookEntryPage> {
  using T = learning::repository::WordbookEntryPage;
  static constexpr auto fields = std::tuple{&T::entries, &T::nextCursor};
};

template <>
struct Record<learning::repository::CollectedWordTextPage> {
  using T = learning::repository::CollectedWordTextPage;
  static constexpr auto fields = std::tuple{&T::texts, &T::nextCursor};
};

template <>
struct Record<learning::repository::LearningItemStateCounts> {
  using T = learning::repository::LearningItemStateCounts;
  static constexpr auto fields =
      std::tuple{&T::learning, &T::known, &T::unlearned, &T::suspended, &T::archived};
};

// Each store record travels exactly as the call interface declares its record.
static_assert(same_wire_shape<learning::repository::CollectTarget, CollectTargetDto>);
static_assert(same_wire_shape<learning::repository::OccurrenceInput, OccurrenceInputDto>);
static_assert(same_wire_shape<learning::repository::PreparedStudyExample, PreparedStudyExampleDto>);
static_assert(same_wire_shape<learning::repository::CollectLearningItemRequest,
                              CollectLearningItemRequestDto>);
static_assert(
    same_wire_shape<learning::repository::UpdateLearningItemRequest, UpdateLearningItemRequestDto>);
static_assert(same_wire_shape<learning::repository::ArchiveLearningItemRequest,
                              ArchiveLearningItemRequestDto>);
static_assert(same_wire_shape<learning::repository::LearningItemQuery, LearningItemQueryDto>);
static_assert(same_wire_shape<learning::repository::LearningItemPage, LearningItemPageDto>);
static_assert(
    same_wire_shape<learning::repository::ImportLearningItemRequest, ImportLearningItemRequestDto>);
static_assert(same_wire_shape<learning::repository::LearningItemImportBatchReport,
                              LearningItemImportBatchReportDto>);
static_assert(same_wire_shape<learning::repository::WordbookEntry, WordbookEntryDto>);
static_assert(same_wire_shape<learning::repository::WordbookEntryPage, WordbookEntryPageDto>);
static_assert(
    same_wire_shape<learning::repository::CollectedWordTextPage, CollectedWordTextPageDto>);
static_assert(
    same_wire_shape<learning::repository::LearningItemStateCounts, LearningItemStateCountsDto>);

}  // namespace korvale::bridge::wire
