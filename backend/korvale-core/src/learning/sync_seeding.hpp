// Events and baselines the sync protocol needs beyond what write commands put in the outbox: the
// learning checkpoint export (an item's whole state, once per newest local change), the seeding
// of items and preferences that never produced an event, and the local baseline an item keeps
// before a received change is applied to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

// Opens and commits its own BEGIN IMMEDIATE transaction; returns the events written.
Result<uint32_t> export_learning_checkpoints(db::Connection& connection, int64_t now_ms);
// Seeds items and the review preferences that never produced an outbox event, and one
// authoritative event per Eudic-imported item; its own BEGIN IMMEDIATE transaction. Returns the
// events appended.
Result<uint32_t> seed_sync_outbox(db::Connection& connection);
// Keeps the item's local state as the baseline of its key when it is newer than the stored one;
// inside the caller's transaction.
Status upsert_learning_checkpoint(db::Connection& connection, std::string_view item_id);

// The stored columns; a missing item or NULL key is a database error with `message`.
Result<std::string> read_semantic_key(db::Connection& connection, std::string_view item_id,
                                      std::string_view message = "读取学习项语义键失败");
Result<std::optional<std::string>> read_mastery_cycle_start(db::Connection& connection,
                                                            std::string_view item_id,
                                                            std::string_view message);

// The newest of the item's updated time and its cards' last reviews.
int64_t state_time(const LearningItemView& view);

}  // namespace korvale::learning::repository
