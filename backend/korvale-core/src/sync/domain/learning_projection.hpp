// The writes through which received learning-item data reaches an item's rows: the item row, the
// contents of a snapshot and a delta, study examples, the summary columns refreshed from evidence,
// an edited item, and which of the item's cards are enabled. Item ids are canonical ids the
// caller has resolved; everything runs in the caller's savepoint. Revisions and update times only
// ever grow: each write keeps the larger of the stored and the received value.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/learning_payloads.hpp"
#include "learning/views.hpp"

namespace korvale::sync::domain {

inline constexpr std::string_view kSnapshotEvidenceContext =
    "korvale_darurid/snapshot-evidence/v1";

Status insert_sync_learning_item(db::Connection& connection,
                                 const learning::LearningItemView& snapshot,
                                 std::string_view semantic_key);

// The snapshot's occurrences, tags, cards, study examples and evidence (when include_snapshot),
// then the delta's. False when a received card's id already names an unrelated local card: the
// caller sets the event aside.
Result<bool> apply_learning_contents(db::Connection& connection, std::string_view item_id,
                                     const learning::LearningItemView& snapshot,
                                     const learning::LearningDeltaWire& delta,
                                     bool include_snapshot);

// Replaces the item's examples with the first 32 given.
Status replace_sync_study_examples(db::Connection& connection, std::string_view item_id,
                                   const std::vector<learning::StudyExampleView>& examples);

// Meaning and dictionary entry from the earliest evidence, importance, revision and time from the
// snapshot.
Status refresh_learning_item_projection(db::Connection& connection, std::string_view item_id,
                                        const learning::LearningItemView& snapshot);

// Meaning, note, importance, state, tags and which cards are enabled, as the snapshot has them.
Status apply_learning_item_edit(db::Connection& connection, std::string_view item_id,
                                const learning::LearningItemView& snapshot);

// The snapshot cards' schedules written onto the local cards of the same kinds.
Status apply_imported_review_progress(db::Connection& connection, std::string_view item_id,
                                      const learning::LearningItemView& snapshot);

// A KNOWN snapshot from a sender that kept known words' cards disabled: enables the default kinds
// and gives them a known word's schedule.
Status restore_legacy_known_cards(db::Connection& connection, std::string_view item_id,
                                  const learning::LearningItemView& snapshot);

Status disable_non_default_card_kinds(db::Connection& connection, std::string_view item_id);

Status keep_archived_cards_disabled(db::Connection& connection, std::string_view item_id,
                                    int64_t at_ms);

}  // namespace korvale::sync::domain
