// The review queue: the due cards of the active wordbook (enabled cards of LEARNING or KNOWN
// items, due at or before a time), each with its learning item, in pages ordered by due time and
// card id. The cursor names the last card shown ("<due ms>:<card id>"), so paging never repeats or
// skips a card whose due time stays put.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

// One card with its item; the study queue also says whether the card's item is new.
struct ReviewQueueItem {
  ReviewCardView card;
  LearningItemView item;
  std::optional<bool> isNew;
  bool operator==(const ReviewQueueItem&) const = default;
};

struct ReviewQueueRequest {
  int64_t dueBeforeMs = 0;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
};

struct ReviewQueue {
  std::vector<ReviewQueueItem> items;
  std::optional<std::string> nextCursor;
};

// Read only. Request errors (negative time, page size outside 1..100, bad cursor) come before
// any query; a card or item that cannot be loaded fails the whole page.
Result<ReviewQueue> get_review_queue(db::Connection& connection, const ReviewQueueRequest& request);

// Loads the card and item views of one queue entry.
Result<ReviewQueueItem> load_queue_item(db::Connection& connection, std::string_view card_id,
                                        std::string_view item_id, std::optional<bool> is_new);

}  // namespace korvale::learning::repository
