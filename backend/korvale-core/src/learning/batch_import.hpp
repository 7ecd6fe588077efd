// Importing many learning records in one transaction: learning records exported by the Eudic
// dictionary application, wordbook imports, and the creation of a wordbook's missing words. Each
// record is matched to the active wordbook's item by its scoped semantic key or creates it, and
// is brought to the state, cards and progress the record names. A batch in which every record
// carries both Eudic tags is the learner's complete Eudic set: earlier Eudic items it no longer
// holds are archived, in every wordbook.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/item_writes.hpp"
#include "learning/views.hpp"

namespace korvale::learning {
struct CoreDatabase;
}  // namespace korvale::learning

namespace korvale::learning::repository {

struct ImportLearningItemRequest {
  CollectLearningItemRequest request;
  LearningItemState targetState = LearningItemState::Learning;  // LEARNING or KNOWN
  int64_t updatedAtMs = 0;
  bool hasLearningProgress = false;
};

// Counts saturate instead of wrapping; `failed` is always 0 since a failing record aborts all.
struct LearningItemImportBatchReport {
  uint32_t created = 0;
  uint32_t existing = 0;
  uint32_t failed = 0;
  bool operator==(const LearningItemImportBatchReport&) const = default;
};

Result<LearningItemImportBatchReport> import_learning_items_batch(
    db::Connection& connection, std::string_view wordbook_id,
    std::span<const ImportLearningItemRequest> items);

// Ensure mode skips records whose key exists in any state and leaves choice neighbours alone.
Result<LearningItemImportBatchReport> import_learning_items(
    db::Connection& connection, std::string_view wordbook_id,
    std::span<const ImportLearningItemRequest> items, bool ensure);

// The command ImportLearningItemsBatch, into the active wordbook of the database.
Result<LearningItemImportBatchReport> import_learning_items_batch(
    CoreDatabase& database, std::span<const ImportLearningItemRequest> items);

}  // namespace korvale::learning::repository
