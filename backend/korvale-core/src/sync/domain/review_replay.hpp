// A card's schedule is never taken from another device: every device rebuilds it from the same
// ordered history. The replay starts from the card's baseline (its learning checkpoint, or a new
// card) and runs each stored review through the FSRS step in (time, id) order, rewriting the
// computed columns of every review and then of the card. The result depends only on the
// baseline, the card's creation time and its stored reviews, never on arrival order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/views.hpp"

namespace korvale::sync::domain {

// An INTERNAL error means the FSRS computation failed; callers set the event aside for it.
Status replay_review_card(db::Connection& connection, std::string_view card_id);
// Every card of the item, by kind then id; the first error stops.
Status replay_item_cards(db::Connection& connection, std::string_view item_id);

// Writes a checkpointed card state onto the card.
Status apply_review_card_update(db::Connection& connection, std::string_view card_id,
                                const learning::ReviewCardView& state);

// A card of a non-default kind that only lives in learning events applied here: creates it on its
// item and answers its local id; none when no applied event holds it.
Result<std::optional<std::string>> restore_history_review_card(db::Connection& connection,
                                                               std::string_view card_id);

}  // namespace korvale::sync::domain
