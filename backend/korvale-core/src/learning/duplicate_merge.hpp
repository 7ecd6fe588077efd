// Folding a duplicate learning item into its canonical item, and the schema step to version 6
// that gives old databases semantic keys and merges the duplicates it finds.
//
// Two items with one semantic key are one item. The canonical row survives with merged values;
// the duplicate's evidence, occurrences, tags, cards (with their answers), recordings and aliases
// move over or are dropped as copies of what the canonical already has; an alias row remembers
// that the duplicate's id now means the canonical id. The merge is deterministic, so every device
// that merges the same two rows gets the same result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::learning::repository {

inline constexpr std::string_view kMigrationDuplicate = "MIGRATION_DUPLICATE";
inline constexpr std::string_view kSyncConcurrentCreate = "SYNC_CONCURRENT_CREATE";

// The columns of an item that the merge combines.
struct ItemMergeRow {
  std::string id;
  std::optional<std::string> user_meaning;
  std::string state;
  int64_t revision = 0;
  std::optional<std::string> dictionary_id;
  std::optional<int64_t> dictionary_entry_ordinal;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
};

// A missing row fails like a failed read: kind 7 "读取重复学习项元数据失败".
Result<ItemMergeRow> read_item_merge_row(db::Connection& connection, std::string_view item_id);

// Merges `duplicate_id` into `canonical_id` and deletes the duplicate. `reason` is exactly
// "MIGRATION_DUPLICATE" (the revision goes one past the larger of the two) or
// "SYNC_CONCURRENT_CREATE" (the larger revision as it is); `timestamp_ms` becomes the alias rows'
// creation time. Starts no transaction: it runs inside the caller's, which must roll back on error
// because earlier steps may already have written. The two ids must differ.
Status merge_duplicate_item(db::Connection& connection, std::string_view canonical_id,
                            std::string_view duplicate_id, std::string_view semantic_key,
                            int64_t timestamp_ms, std::string_view reason);

// The card part of the merge: a duplicate card of a kind the canonical item lacks changes owner;
// otherwise the newer card's schedule wins, answers move to the canonical card and a card alias
// is recorded.
Status merge_duplicate_review_cards(db::Connection& connection, std::string_view canonical_id,
                                    std::string_view duplicate_id, int64_t timestamp_ms,
                                    std::string_view reason);

// Schema step 5 -> 6, in one immediate transaction.
Status migrate_v6(db::Connection& connection);

}  // namespace korvale::learning::repository
