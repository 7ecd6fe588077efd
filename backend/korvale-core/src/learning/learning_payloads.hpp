// The sync payloads of learning item events and the wire records inside them. The learning store
// writes version 3 and the archive payload into the outbox; the sync domain reads versions 1 to 3
// and the archive payload from received events. Field order is declaration order (array form).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "learning/views.hpp"

namespace korvale::learning {

// One meaning evidence an operation recorded: a dictionary entry, a meaning, or both.
struct LearningEvidenceWire {
  std::string id;
  std::optional<std::string> dictionaryId;
  std::optional<uint64_t> dictionaryEntryOrdinal;
  std::optional<std::string> meaning;
  int64_t createdAtMs = 0;
  bool operator==(const LearningEvidenceWire&) const = default;
};

// What an operation added to the item.
struct LearningDeltaWire {
  bool itemCreated = false;
  std::vector<OccurrenceView> occurrences;
  std::vector<TagView> tags;
  std::vector<ReviewCardView> reviewCards;
  std::vector<StudyExampleView> studyExamples;
  std::vector<LearningEvidenceWire> evidence;
  bool operator==(const LearningDeltaWire&) const = default;
};

// The item after the operation, without occurrences, study examples and neighbours.
struct LearningSnapshotV3 {
  std::string id;
  std::string wordbookId;
  LearningItemKind kind = LearningItemKind::Word;
  std::string surface;
  std::string normalizedSurface;
  std::string languageTag;
  std::optional<std::string> userMeaning;
  std::optional<std::string> userNote;
  uint32_t importance = 0;
  LearningItemState state = LearningItemState::Learning;
  uint64_t revision = 0;
  std::optional<DictionaryEntryRef> selectedDictionaryEntry;
  std::vector<TagView> tags;
  std::vector<ReviewCardView> reviewCards;
  int64_t createdAtMs = 0;
  int64_t updatedAtMs = 0;
  bool operator==(const LearningSnapshotV3&) const = default;
};

struct LearningPayloadV1 {
  uint32_t schemaVersion = 0;
  LearningItemView item;
};

struct LearningPayloadV2 {
  uint32_t schemaVersion = 0;
  std::string semanticKey;
  LearningDeltaWire delta;
  LearningItemView snapshot;
};

struct LearningPayloadV3 {
  uint32_t schemaVersion = 0;
  std::string semanticKey;
  bool authoritativeReviewProgress = false;
  LearningDeltaWire delta;
  LearningSnapshotV3 snapshot;
};

struct LearningItemArchivedV1 {
  uint32_t schemaVersion = 0;
  std::string logicalOperationId;
  std::string itemId;
  int64_t archivedAtMs = 0;
  uint64_t resultRevision = 0;
  bool operator==(const LearningItemArchivedV1&) const = default;
};

// The snapshot of a view; `tags` and `reviewCards` hold the view's lists when full_lists is set
// and are empty otherwise (the delta then carries what was added).
LearningSnapshotV3 snapshot_of(const LearningItemView& view, bool full_lists);

}  // namespace korvale::learning
