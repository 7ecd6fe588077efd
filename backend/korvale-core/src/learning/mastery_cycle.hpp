// Moves a learning item between LEARNING and KNOWN from its whole answer history. An item becomes
// KNOWN after enough good answers spread over several days; a KNOWN item answered AGAIN falls back
// to LEARNING, and that answer starts a new cycle from which good answers are counted again.
#pragma once

#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::learning::repository {

// Recomputes the state of the item that owns `card_id`, inside the caller's transaction, after a
// review event was written. Changes at most one learning_items row; SUSPENDED and ARCHIVED items
// are left alone.
Status recompute_mastery_cycle(db::Connection& connection, std::string_view card_id);

}  // namespace korvale::learning::repository
