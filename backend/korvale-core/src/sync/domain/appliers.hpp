// The appliers of received events, one per event type and payload shape. The contract they share:
// - they take the learning database connection, the prepared event and its parsed payload;
// - they decode and check their own payload record and write what the event means;
// - they run inside the dispatcher's savepoint and never begin, commit or roll back anything;
// - an outcome other than APPLIED makes the dispatcher undo all their writes;
// - a CoreError (a failing database) ends the whole apply call.
#pragma once

#include <nlohmann/json.hpp>

#include "database/connection.hpp"
#include "learning/views.hpp"
#include "sync/domain/apply_outcome.hpp"
#include "sync/domain/prepared_event.hpp"

namespace korvale::sync::domain {

using Applier = Result<ApplyOutcome> (*)(db::Connection&, const PreparedSyncEvent&,
                                         const nlohmann::json&);

// LEARNING_ITEM_COLLECTED, _REENCOUNTERED and _UPDATED, schema versions 1 to 3.
Result<ApplyOutcome> apply_learning_item_event(db::Connection& connection,
                                               const PreparedSyncEvent& event,
                                               const nlohmann::json& payload);
// LEARNING_ITEM_ARCHIVED, schema version 1.
Result<ApplyOutcome> apply_learning_item_archived(db::Connection& connection,
                                                  const PreparedSyncEvent& event,
                                                  const nlohmann::json& payload);
// REVIEW_SUBMITTED, schema version 2.
Result<ApplyOutcome> apply_review_payload_v2(db::Connection& connection,
                                             const PreparedSyncEvent& event,
                                             const nlohmann::json& payload);
Result<ApplyOutcome> apply_user_preference_payload_v1(db::Connection& connection,
                                                      const PreparedSyncEvent& event,
                                                      const nlohmann::json& payload);
Result<ApplyOutcome> apply_review_preferences_payload_v1(db::Connection& connection,
                                                         const PreparedSyncEvent& event,
                                                         const nlohmann::json& payload);
Result<ApplyOutcome> apply_playback_payload_v1(db::Connection& connection,
                                               const PreparedSyncEvent& event,
                                               const nlohmann::json& payload);
// The rules of a synced user preference: a "korvale." key of 8 to 256 bytes of ASCII letters,
// digits and "-.:_", a time in range, and a value that is null or one JSON value.
bool is_valid_user_preference(const learning::UserPreferenceView& preference);
// A source with local playback progress but no winner gets one inferred from its outbox events.
Status ensure_playback_winner(db::Connection& connection, std::string_view source_id);

// LEARNING_RESOURCE_DIRECTORY_IMPORTED, schema version 2.
Result<ApplyOutcome> apply_resource_import_v2(db::Connection& connection,
                                              const PreparedSyncEvent& event,
                                              const nlohmann::json& payload);
// PRONUNCIATION_ATTEMPT_SAVED, schema versions 2 and 3.
Result<ApplyOutcome> apply_pronunciation_saved(db::Connection& connection,
                                               const PreparedSyncEvent& event,
                                               const nlohmann::json& payload);
// ASSET_MANIFEST_PUBLISHED, schema version 1.
Result<ApplyOutcome> apply_asset_manifest_published(db::Connection& connection,
                                                    const PreparedSyncEvent& event,
                                                    const nlohmann::json& payload);

}  // namespace korvale::sync::domain
