// Learning identity across devices: each device makes its own identifiers, so a received tag,
// card, evidence or occurrence may name something this device already holds under another id, or
// use an id this device already gave to something else. These rules map received rows onto local
// ones so that every device that has seen the same events holds the same rows under the same ids:
// - tags and occurrences converge on the byte-wise smaller id (the local row moves to it);
// - a card stays where it is and the received id becomes its alias;
// - evidence is keyed by its content; a duplicate is dropped;
// - an id taken by something else is replaced by one derived from the content, the same on every
//   device.
// Everything runs inside the caller's transaction and savepoint; nothing reads the clock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/learning_payloads.hpp"
#include "learning/views.hpp"

namespace korvale::sync::domain {

inline constexpr std::string_view kTagCollisionContext = "korvale_darurid/tag-id-collision/v1";
inline constexpr std::string_view kEvidenceCollisionContext =
    "korvale_darurid/evidence-id-collision/v1";
inline constexpr std::string_view kOccurrenceCollisionContext =
    "korvale_darurid/occurrence-id-collision/v1";

// BLAKE3 over the context, a zero byte and each part as its u64 big-endian length and bytes; the
// first 16 bytes with the version-7 and variant bits set, as a lower-case hyphenated UUID.
std::string derive_collision_id(std::string_view context,
                                std::initializer_list<std::string_view> parts);

enum class AliasTable : uint8_t { LearningItems, ReviewCards };

// Follows alias rows to the canonical id: at most 64 lookups; a cycle fails with
// "同步别名链包含循环", a longer chain with "同步别名链超过最大深度".
Result<std::string> resolve_alias_chain(db::Connection& connection, std::string_view id,
                                        AliasTable table);

// Makes `alias_id` an alias of the canonical item of `item_id`, flattening aliases that pointed at
// `alias_id`. Nothing when the chain of `item_id` already ends at `alias_id`.
Status record_item_alias(db::Connection& connection, std::string_view alias_id,
                         std::string_view item_id, std::string_view semantic_key, int64_t at_ms);

// Joins the item to the tag of the received tag's normalised name, creating or moving it first.
Status apply_sync_tag(db::Connection& connection, std::string_view item_id,
                      const learning::TagView& tag, int64_t at_ms);

// Moves tag `old_id` and its links to `new_id`, with the received name and time.
Status reroot_sync_tag(db::Connection& connection, std::string_view old_id,
                       std::string_view new_id, std::string_view name,
                       std::string_view normalized_name, int64_t at_ms);

// The id of the local card that stands for the received card, creating it when the item lacks
// its kind. None when the received id already names a local card of another kind, or of the
// same kind on an unrelated item: the caller sets the event aside instead of failing the run.
Result<std::optional<std::string>> apply_sync_review_card(db::Connection& connection,
                                                          std::string_view item_id,
                                                          const learning::ReviewCardView& card,
                                                          int64_t at_ms);

// Same id, same semantic key, or `other_id` an alias of `canonical_id`.
Result<bool> is_same_learning_item(db::Connection& connection, std::string_view canonical_id,
                                   std::string_view other_id);

Status apply_sync_evidence(db::Connection& connection, std::string_view item_id,
                           const learning::LearningEvidenceWire& evidence);

Status apply_sync_occurrence(db::Connection& connection, std::string_view item_id,
                             const learning::OccurrenceView& occurrence);

}  // namespace korvale::sync::domain
