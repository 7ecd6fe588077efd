// Table definitions that more than one schema step creates. Each exists once, so the steps that
// create a table anew and the steps that rebuild it cannot drift apart.
#pragma once

#include <string_view>

namespace korvale::learning::schema {

// The column list and keys of `sync_conflicts`, after "CREATE TABLE [IF NOT EXISTS]
// sync_conflicts".
inline constexpr std::string_view kSyncConflictsDefinition = R"sql((
  workspace_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  sequence_number INTEGER NOT NULL CHECK (sequence_number > 0),
  parent_hash_key BLOB NOT NULL CHECK (length(parent_hash_key) = 32),
  parent_is_genesis INTEGER NOT NULL CHECK (parent_is_genesis IN (0, 1)),
  left_child_hash BLOB NOT NULL CHECK (length(left_child_hash) = 32),
  right_child_hash BLOB NOT NULL CHECK (length(right_child_hash) = 32),
  conflict_kind TEXT NOT NULL CHECK (conflict_kind = 'FORK'),
  state TEXT NOT NULL CHECK (state IN ('OPEN', 'MERGED')),
  detected_at_ms INTEGER NOT NULL CHECK (detected_at_ms >= 0),
  PRIMARY KEY (workspace_id, device_id, parent_hash_key, parent_is_genesis, left_child_hash,
    right_child_hash),
  FOREIGN KEY (workspace_id) REFERENCES sync_workspaces(workspace_id) ON DELETE RESTRICT,
  CHECK (left_child_hash < right_child_hash),
  CHECK ((sequence_number = 1) = (parent_is_genesis = 1)),
  CHECK (parent_is_genesis = 0 OR parent_hash_key = zeroblob(32))
) STRICT)sql";

inline constexpr std::string_view kSyncConflictsOrderIndex = R"sql(
CREATE INDEX IF NOT EXISTS sync_conflicts_order
  ON sync_conflicts(workspace_id, device_id, sequence_number, left_child_hash, right_child_hash);
)sql";

// Created by the choice-neighbour steps and again, if missing, by the hot-path script.
inline constexpr std::string_view kChoiceNeighborRefreshTable = R"sql(
CREATE TABLE IF NOT EXISTS learning_item_choice_neighbor_refresh (
  learning_item_id TEXT PRIMARY KEY REFERENCES learning_items(id) ON DELETE CASCADE,
  generated_at_ms INTEGER NOT NULL CHECK (generated_at_ms >= 0)
) STRICT;
)sql";

}  // namespace korvale::learning::schema
