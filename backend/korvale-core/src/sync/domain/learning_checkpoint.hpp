// Learning checkpoints: per semantic key, the state of an item at a point in time (the item as a
// LearningItemView and its mastery cycle start). They let the appliers tell whether an event's
// view of an item is older than a state already known, so that older events still add their
// contents but no longer overwrite meaning, note, importance, state or card progress. A stored
// checkpoint is only ever replaced by a newer (time, event id) pair. Keyed by the semantic key, a
// checkpoint outlives merges and aliases of the items that carry the key.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/views.hpp"

namespace korvale::sync::domain::learning_checkpoint {

// True when the row was inserted or replaced (the given pair is newer than the stored one).
Result<bool> save_learning_checkpoint(db::Connection& connection, std::string_view semantic_key,
                                      int64_t checkpoint_at_ms, std::string_view event_id,
                                      const learning::LearningItemView& snapshot,
                                      const nlohmann::json& payload);

// Sets the item's mastery cycle start from the object's "masteryCycleStartEventId": a string must
// be a UUID ("学习状态同步周期无效"); a missing key or another value clears it.
Status restore_mastery_cycle_start(db::Connection& connection, std::string_view item_id,
                                   const nlohmann::json& object);

Result<std::optional<int64_t>> checkpoint_at_for_semantic_key(db::Connection& connection,
                                                              std::string_view semantic_key);
// The checkpoint time of the card's item, when that item is not archived.
Result<std::optional<int64_t>> checkpoint_at_for_card(db::Connection& connection,
                                                      std::string_view card_id);

// Recomputes the item's mastery cycle from its newest review after the checkpoint, if any.
Status recompute_cycle_after_checkpoint(db::Connection& connection, std::string_view item_id);

// Lays the checkpointed state of the item's key over the item.
Status reapply_item_checkpoint(db::Connection& connection, std::string_view item_id);

// The checkpoint time and the checkpointed card of the card's kind, when the card's item is not
// archived and its checkpoint holds such a card.
Result<std::optional<std::pair<int64_t, learning::ReviewCardView>>> card_checkpoint_baseline(
    db::Connection& connection, std::string_view card_id);

}  // namespace korvale::sync::domain::learning_checkpoint
