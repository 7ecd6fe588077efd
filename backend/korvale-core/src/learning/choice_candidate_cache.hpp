// Finding the items that could be choice neighbours of one item without comparing it with every
// item. Each connection that writes items keeps an in-memory inverted index of every version of
// every eligible item it has seen (form key, meaning ideographs, form bigrams, leading pair);
// temporary triggers note each insert and each change of state, surface or meaning. The index is
// a superset: versions are never removed, so a rolled-back change can only add candidates, which
// the caller re-reads from the table and re-scores. A commit by another connection changes
// PRAGMA data_version, and the index is rebuilt from the table.
#pragma once

#include <string>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/choice_scoring.hpp"

namespace korvale::learning::repository {

// Ids of the items some noted version of which has the owner's form key or could qualify as one
// of its neighbours (semantic or form), the owner itself excluded. `message` names the step for
// a failure of the index's own statements.
Result<std::vector<std::string>> related_choice_item_ids(db::Connection& connection,
                                                         const ChoiceCandidate& owner,
                                                         const char* message);

}  // namespace korvale::learning::repository
