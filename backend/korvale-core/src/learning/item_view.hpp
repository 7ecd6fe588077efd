// The read model of one learning item (LearningItemView, with its tags, occurrences, cards, study
// examples and choice neighbours), the sync payload built from it, and the item page cursor.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/learning_payloads.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

using learning::LearningEvidenceWire;

// Loads the item with all its lists. The last step completes a pending choice-neighbour refresh,
// the one write a load may make (in the caller's transaction when there is one).
Result<LearningItemView> load_learning_item_view(db::Connection& connection,
                                                 std::string_view item_id);
// The item's cards ordered by stored kind text, then id.
Result<std::vector<ReviewCardView>> load_item_review_cards(db::Connection& connection,
                                                           std::string_view item_id);
// The item's study examples ordered by ordinal, then text.
Result<std::vector<StudyExampleView>> load_study_examples(db::Connection& connection,
                                                          std::string_view item_id);

struct LearningPayloadOptions {
  bool item_created = false;
  bool full_lists = false;  // the snapshot carries the tags and cards
  bool authoritative_review_progress = false;
};

// The LearningPayloadV3 value: the delta holds what `current` adds over `previous` (everything
// when there is none; study examples always whole) and the snapshot the item after the change.
nlohmann::json build_learning_payload(std::string_view operation_id, std::string_view semantic_key,
                                      LearningPayloadOptions options,
                                      const LearningItemView* previous,
                                      const LearningItemView& current,
                                      const LearningEvidenceWire* evidence);

// "<position>:<item id>": a non-negative decimal (an optional sign; "-0" is 0) and a UUID; the id
// text is kept as given.
Result<std::pair<int64_t, std::string>> parse_item_cursor(std::string_view cursor);

}  // namespace korvale::learning::repository
