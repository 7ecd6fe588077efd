// Schema versions of korvale.db and the steps between them.
//
// A new database is created at version 5 by the base script and raised one numbered step at a
// time to version 28 (there is no version 24). Each numbered step is all-or-nothing: it stamps
// `user_version` inside its own transaction, so a failure leaves the previous version and the next
// open continues from there. After the numbered steps, every open repeats a few steps that only
// add what is missing. All failures are kind 7 with the step's fixed message, except where a step
// hands on the error of an operation it calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::learning::schema {

inline constexpr int64_t kBaseVersion = 5;
inline constexpr int64_t kSupportedVersion = 28;

// The version-5 base script; creates what is missing and stamps version 5.
Status run_base_schema(db::Connection& connection);

// Adds `learning_items.wordbook_id` when missing. Runs on every open before the numbered steps.
Status ensure_wordbook_column(db::Connection& connection);

// Runs every numbered step whose target lies above `stored_version` and at most `target_version`,
// in ascending order.
Status run_numbered_steps(db::Connection& connection, int64_t stored_version,
                          int64_t target_version);

// The steps every open repeats after the numbered ones: the hot-path indexes, the cue manifest
// hashes, the sync-domain tables and `library_file_observations`.
Status run_repeated_steps(db::Connection& connection);

// Creates the whole version-28 schema on an empty connection: the base script, every numbered
// step and the repeated steps (what an open does to a new file, without the wordbook scope).
Status create_current_schema(db::Connection& connection);

// The individual pieces, for the open and for tests that build databases of older versions.
Status run_hot_path_indexes(db::Connection& connection);
Status ensure_library_file_observations(db::Connection& connection);
// The sync-domain tables, indexes and scheduler row, each only if missing; `message` is the
// caller's failure text.
Status run_sync_domain_table_script(db::Connection& connection, std::string_view message);
// Steps to 26, 27 and 28, which the open runs itself.
Status migrate_recording_revision(db::Connection& connection);
Status migrate_wordbook_index(db::Connection& connection);
Status migrate_study_day(db::Connection& connection);

}  // namespace korvale::learning::schema

namespace korvale::learning::repository {

// Numbered steps; `migrate_v6` is declared with the duplicate merge it uses. The steps to 15 and 16
// rebuild the choice neighbours, the step to 25 recomputes the mastery cycle of selected cards;
// the errors of those operations are returned unchanged.
Status migrate_v7(db::Connection& connection);
Status migrate_v8(db::Connection& connection);
Status migrate_v9(db::Connection& connection);
Status migrate_v10(db::Connection& connection);
Status migrate_v11(db::Connection& connection);
Status migrate_v12(db::Connection& connection);
Status migrate_v13(db::Connection& connection);
Status migrate_v14(db::Connection& connection);
Status migrate_v15(db::Connection& connection);
Status migrate_v16(db::Connection& connection);
Status migrate_v17(db::Connection& connection);
Status migrate_v18(db::Connection& connection);
Status migrate_v19(db::Connection& connection);
Status migrate_v20(db::Connection& connection);
Status migrate_v21(db::Connection& connection);
Status migrate_v22(db::Connection& connection);
Status migrate_v23(db::Connection& connection);
Status migrate_v25(db::Connection& connection);

// Repeated on every open.
Status migrate_cue_manifest_hash(db::Connection& connection);
Status ensure_sync_domain_tables(db::Connection& connection);

}  // namespace korvale::learning::repository
