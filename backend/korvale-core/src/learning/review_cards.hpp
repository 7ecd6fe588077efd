// Review cards: one per learning item and card kind, each with its own FSRS memory state and due
// time. Creation, the read model of one card, and the promotion of a known item's cards to a long
// first interval.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

// The scheduler version label of every card created here.
inline constexpr std::string_view kNewCardFsrsVersion = "6.6.1";

// Exact, case-sensitive; anything else fails with "invalid review kind".
std::optional<ReviewKind> parse_review_kind(std::string_view text);

// Whether new cards of this kind are still created (the first five kinds).
constexpr bool is_creatable_review_kind(ReviewKind kind) {
  return static_cast<uint8_t>(kind) <= static_cast<uint8_t>(ReviewKind::AudioRecognition);
}

// Creates a card, due at once, for every creatable kind the item lacks; existing cards of a kind,
// enabled or not, stay as they are. With `known_at_ms`, the new cards are written directly in the
// state promote_known_card_stability at that time would give them. True when at least one card
// was created.
Result<bool> insert_review_cards(db::Connection& connection, std::string_view item_id,
                                 std::span<const ReviewKind> kinds, int64_t created_at_ms,
                                 std::optional<int64_t> known_at_ms = std::nullopt);

Result<ReviewCardView> load_review_card(db::Connection& connection, std::string_view card_id);

// The card on the current row of a query whose first nine columns are those `load_review_card`
// reads (learning_item_id, kind, fsrs_version, due_at_ms, stability, difficulty,
// last_reviewed_at_ms, revision, is_enabled); nothing when a stored value does not convert.
std::optional<ReviewCardView> read_review_card_row(const db::Statement& stmt,
                                                   std::string_view card_id);

// A card as the enable toggles need it.
struct ReviewCardRef {
  std::string id;
  ReviewKind kind = ReviewKind::MeaningRecall;
  bool is_enabled = true;
  uint64_t revision = 0;
};
// The item's cards ordered by stored kind text, then id. Failure: kind 7 with `message`.
Result<std::vector<ReviewCardRef>> list_review_card_ids(
    db::Connection& connection, std::string_view item_id,
    std::string_view message = "读取复习卡失败");

// Enables or disables one card, raising its revision, where the revision is still the one read.
// `message` names the caller's step for a failing statement.
Status set_review_card_enabled(db::Connection& connection, const ReviewCardRef& card, bool enabled,
                               int64_t at_ms, const char* message);

// Gives every enabled card of the item that is weaker than a seven-day card a seven-day state:
// stability at least 7, difficulty 5 when missing, a last review, due at least seven days after
// `at_ms`. True when a card changed.
Result<bool> promote_known_card_stability(db::Connection& connection, std::string_view item_id,
                                          int64_t at_ms);

}  // namespace korvale::learning::repository
