// The eligible items of a learning connection as choice-neighbour candidates, held in memory with
// an inverted index (form key, meaning ideographs, form bigrams, leading pair), so that the
// neighbours of one item are found without comparing it with every item.
//
// Temporary triggers note every insert, delete and change of state, surface, meaning or update
// time made on the connection; the commit and rollback hooks keep or undo the notes of a
// transaction, so the cache always equals what the connection sees. A commit by another
// connection changes PRAGMA data_version, and the cache is rebuilt from the table. (A rollback to a
// savepoint is not reported by SQLite; no writer of learning items rolls back to one.)
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/choice_scoring.hpp"

namespace korvale::learning::repository {

// Lists come in candidate order (most recently updated first, then by id), with `order` set.

// The item as a candidate, when it is eligible.
Result<std::optional<ChoiceCandidate>> cached_candidate(db::Connection& connection,
                                                        std::string_view item_id);
// The items among `ids` that are eligible, in candidate order.
Result<std::vector<ChoiceCandidate>> cached_candidates(db::Connection& connection,
                                                       const std::vector<std::string>& ids);
// Every eligible item that shares the owner's form key or could qualify as one of its neighbours,
// the owner itself included when eligible, in candidate order.
Result<std::vector<ChoiceCandidate>> related_candidates(db::Connection& connection,
                                                        const ChoiceCandidate& owner);

}  // namespace korvale::learning::repository
