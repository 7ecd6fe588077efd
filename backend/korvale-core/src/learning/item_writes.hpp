// The small write blocks that the item commands (collect, update, archive, batch import, the
// forgotten-word promotion) are built from, and the validation of a collect request. Each block
// changes one aspect of one item inside the caller's transaction and reports whether it changed
// anything; the caller decides whether the item's revision moves and an event is written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/item_view.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

struct CollectTarget {
  LearningItemKind kind = LearningItemKind::Word;
  std::string text;
  std::string languageTag;
};

// Where an item was met; no id and no time of its own.
struct OccurrenceInput {
  std::optional<std::string> sourceId;
  std::string sentence;
  std::optional<std::string> contextBefore;
  std::optional<std::string> contextAfter;
  std::optional<uint64_t> startMs;
  std::optional<uint64_t> endMs;
  std::optional<std::string> cueId;
};

struct PreparedStudyExample {
  std::optional<std::string> dictionaryId;
  std::optional<uint64_t> ordinal;  // entry ordinal within the dictionary
  std::optional<std::string> dictionaryTitle;
  std::string darurid;
  std::optional<std::string> translation;
  std::optional<std::string> audioResourceKey;
  bool hasAudioMarker = false;
};

struct CollectLearningItemRequest {
  std::string clientRequestId;
  CollectTarget target;
  std::optional<DictionaryEntryRef> selectedDictionaryEntry;
  std::optional<OccurrenceInput> occurrence;
  std::vector<PreparedStudyExample> preparedStudyExamples;
  std::optional<std::string> userMeaning;
  std::vector<std::string> tags;
  uint32_t importance = 1;
  std::vector<ReviewKind> reviewKinds;
  int64_t occurredAtMs = 0;
};

// Every check of a collect request in a fixed order; the first failure is returned.
Status parse_collect_request(const CollectLearningItemRequest& request);
// Checks shared with the update command: a version-7 client request id and a list of tags.
Status check_client_request_id(std::string_view client_request_id);
Status check_tags(std::span<const std::string> tags);

std::string next_uuid_v7_text();
// The revision after `revision`, as stored: kind 7 "学习项版本超过支持范围" at the largest
// unsigned value and "learning item revision" beyond the signed range.
Result<int64_t> next_item_revision(uint64_t revision);
// The trimmed text, or nothing when absent or blank.
std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& text);

// revision + 1 and updated_at_ms at least `at_ms`; the item must exist.
Status touch_learning_item(db::Connection& connection, std::string_view item_id, int64_t at_ms);
Result<bool> set_item_importance(db::Connection& connection, std::string_view item_id,
                                 uint32_t importance);
// Fills the meaning and the dictionary entry only where the item has none.
Result<bool> update_user_meaning(db::Connection& connection, std::string_view item_id,
                                 const std::optional<std::string>& meaning,
                                 const std::optional<DictionaryEntryRef>& entry);
// Links each named tag (stored once by normalised name); true when a link was added.
Result<bool> upsert_item_tags(db::Connection& connection, std::string_view item_id,
                              std::span<const std::string> names, int64_t at_ms);
// False when an identical occurrence is already stored.
Result<bool> insert_occurrence(db::Connection& connection, std::string_view item_id,
                               const OccurrenceInput& occurrence, int64_t at_ms);
// The evidence row inserted, or nothing when there was nothing to record or it already existed.
Result<std::optional<LearningEvidenceWire>> insert_evidence(
    db::Connection& connection, std::string_view item_id,
    const std::optional<DictionaryEntryRef>& entry, const std::optional<std::string>& meaning,
    int64_t at_ms);
// Replaces the stored examples as a whole when the cleaned new list differs from them.
Result<bool> replace_study_examples(db::Connection& connection, std::string_view item_id,
                                    const std::optional<DictionaryEntryRef>& item_entry,
                                    std::span<const PreparedStudyExample> examples, int64_t at_ms);
// Takes an archived item out of every choice list and marks the owners that listed it stale.
Status release_archived_item_neighbors(db::Connection& connection, std::string_view item_id,
                                       int64_t at_ms);

// Inserts a new LEARNING item at revision 0 from a validated collect request. With `known_at_ms`
// it is inserted as the state change to KNOWN at that time would leave it: KNOWN at revision 1,
// updated at the later of the two times.
Status insert_learning_item(db::Connection& connection, std::string_view item_id,
                            std::string_view wordbook_id, std::string_view semantic_key,
                            const CollectLearningItemRequest& request,
                            std::optional<int64_t> known_at_ms = std::nullopt);
// The blocks that follow the insert of a new item; returns the evidence recorded. With
// `known_at_ms` the new cards start as those of an item made known then (see insert_review_cards).
Result<std::optional<LearningEvidenceWire>> record_new_item_details(
    db::Connection& connection, std::string_view item_id, const CollectLearningItemRequest& request,
    std::optional<int64_t> known_at_ms = std::nullopt);

struct Encounter {
  std::optional<LearningEvidenceWire> evidence;
  bool changed = false;
};
// The blocks of a collect on an existing item, in their order, then a touch when anything
// changed. The import also lets a Chinese meaning replace one without Han characters.
Result<Encounter> record_item_encounter(db::Connection& connection, std::string_view item_id,
                                        const CollectLearningItemRequest& request,
                                        bool chinese_meaning_wins);
// Replaces the stored meaning by the incoming one when only the incoming one holds Han characters.
Result<bool> prefer_chinese_meaning(db::Connection& connection, std::string_view item_id,
                                    const std::optional<std::string>& meaning);

// Han characters, for the import's rule that a Chinese meaning wins over a Latin one.
bool contains_han(std::string_view text);

}  // namespace korvale::learning::repository
