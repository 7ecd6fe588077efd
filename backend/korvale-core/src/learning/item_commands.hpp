// The learning item commands of the workspace: collect, update, archive and list. Each write is
// one BEGIN IMMEDIATE transaction, idempotent by its client request id, and leaves one outbox
// event when it changes the item. They act on the active wordbook, passed in by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/item_writes.hpp"
#include "learning/views.hpp"

namespace korvale::learning {
struct CoreDatabase;
}  // namespace korvale::learning

namespace korvale::learning::repository {

struct UpdateLearningItemRequest {
  std::string clientRequestId;
  std::string itemId;
  uint64_t expectedRevision = 0;
  std::optional<std::string> userMeaning;  // absent or blank clears it
  std::optional<std::string> userNote;
  std::vector<std::string> tags;  // the complete new list
  LearningItemState state = LearningItemState::Learning;
  std::vector<ReviewKind> enabledReviewKinds;
  int64_t updatedAtMs = 0;
};

struct ArchiveLearningItemRequest {
  std::string clientRequestId;
  std::string itemId;
  uint64_t expectedRevision = 0;
  int64_t archivedAtMs = 0;
};

struct LearningItemQuery {
  std::optional<std::string> searchQuery;
  std::optional<LearningItemState> state;
  bool includeArchived = false;
  uint32_t pageSize = 20;
  std::optional<std::string> cursor;
};

struct LearningItemPage {
  std::vector<LearningItemView> items;
  std::optional<std::string> nextCursor;
};

Result<LearningItemView> collect_learning_item(db::Connection& connection,
                                               std::string_view wordbook_id,
                                               const CollectLearningItemRequest& request);
Result<LearningItemView> update_learning_item(db::Connection& connection,
                                              std::string_view wordbook_id,
                                              const UpdateLearningItemRequest& request);
Result<LearningItemView> archive_learning_item(db::Connection& connection,
                                               std::string_view wordbook_id,
                                               const ArchiveLearningItemRequest& request);
Result<LearningItemPage> list_learning_items(db::Connection& connection,
                                             std::string_view wordbook_id,
                                             const LearningItemQuery& query);

// The commands as the workspace runs them, on the active wordbook of the database.
Result<LearningItemView> collect_learning_item(CoreDatabase& database,
                                               const CollectLearningItemRequest& request);
Result<LearningItemView> update_learning_item(CoreDatabase& database,
                                              const UpdateLearningItemRequest& request);
Result<LearningItemView> archive_learning_item(CoreDatabase& database,
                                               const ArchiveLearningItemRequest& request);
Result<LearningItemPage> list_learning_items(CoreDatabase& database,
                                             const LearningItemQuery& query);

// The wordbook-scoped semantic key of a collect target.
std::string scoped_semantic_key(const CollectTarget& target, std::string_view wordbook_id);

}  // namespace korvale::learning::repository
