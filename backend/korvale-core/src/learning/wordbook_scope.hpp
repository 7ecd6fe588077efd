// The active wordbook of a learning connection. The scope lives in a connection-local temporary
// table; temporary views over it (the wordbook projections) confine item, review-event and
// state-count reads to the active wordbook. Other connections to the same file never see them.
#pragma once

#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::learning {
struct CoreDatabase;
}  // namespace korvale::learning

namespace korvale::learning::repository {

// True for the empty id and for at most 80 bytes of ASCII letters, digits and '-'.
bool is_valid_wordbook_id(std::string_view wordbook_id);

// Validates the id, creates the projections when missing and makes the id the scope row. The
// replacement runs in one savepoint, so a failure leaves the previous scope row in place. The
// caller remembers the id only when this succeeds.
Status apply_wordbook_scope(db::Connection& connection, std::string_view wordbook_id);

// The command SetWordbookScope: applies the scope and, only on success, remembers the id.
Status set_wordbook_scope(CoreDatabase& database, std::string_view wordbook_id);
Status card_in_wordbook_scope(CoreDatabase& database, std::string_view card_id);

// Drops the projections (dependent views first). A failure here means the connection is not in a
// state its owner expects; it is reported as an internal error.
Status drop_wordbook_projections(db::Connection& connection);

// Succeeds when the review card exists and belongs to an item of the active wordbook; a card of
// another wordbook is reported exactly like a missing one.
Status card_in_wordbook_scope(db::Connection& connection, std::string_view card_id);

}  // namespace korvale::learning::repository
