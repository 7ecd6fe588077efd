// Stored choice neighbours (learning_item_choice_neighbors) and the ways they are kept current: a
// full rebuild, an update after one item changed, marking every item for a lazy refresh, and
// completing a pending refresh when an item is read. Everything runs in the caller's transaction,
// except that completing a refresh outside one opens and commits its own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/choice_scoring.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

// Every eligible item (not archived, non-blank surface and meaning) of every wordbook, most
// recently updated first, then by id; `order` is set to the position.
Result<std::vector<ChoiceCandidate>> load_choice_candidates(db::Connection& connection);

// Inserts the owner's list; ranks count within (source, relation). The caller deletes old rows.
Status insert_choice_neighbors(db::Connection& connection, std::string_view owner_id,
                               std::span<const GeneratedChoiceNeighbor> neighbors,
                               int64_t generated_at_ms);
Status delete_choice_neighbors_of_item(db::Connection& connection, std::string_view item_id);

// Full rebuild of every list with the given time; clears every refresh marker.
Status clear_choice_neighbors(db::Connection& connection, int64_t generated_at_ms);

// Drops lists of and pointing to archived or meaning-less items and marks every eligible item
// for a lazy refresh at the given time.
Status refresh_choice_neighbors(db::Connection& connection, int64_t generated_at_ms);

// After `item_id` was created: its own list, and the lists of the items it now qualifies for.
Status update_choice_neighbors_incremental(db::Connection& connection, std::string_view item_id,
                                           int64_t generated_at_ms);

// After `item_id` changed in place (meaning, state): the lists a full rebuild would give, computed
// only for the item and for the items whose lists it was or now is a candidate for. Falls back to
// the full rebuild while lazy refresh markers are pending, since the rebuild also clears them.
Status rebuild_choice_neighbors_around(db::Connection& connection, std::string_view item_id,
                                       int64_t generated_at_ms);

// Completes a pending refresh of the item (BEGIN IMMEDIATE of its own when called outside a
// transaction), then reads its neighbours: WORD_LIST before FALLBACK, SEMANTIC before FORM, rank.
Result<std::vector<ChoiceNeighborView>> complete_choice_neighbor_refresh(db::Connection& connection,
                                                                         std::string_view item_id);

}  // namespace korvale::learning::repository
