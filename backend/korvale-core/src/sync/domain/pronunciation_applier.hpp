// What the pronunciation and asset-manifest appliers share: a stored attempt as they compare it,
// the selected-recording binding of an attempt, and the insert of an asset binding record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/library_wire_records.hpp"
#include "library/managed_asset_binding.hpp"

namespace korvale::sync::domain {

struct PronunciationAttemptRow {
  std::string source_id;
  std::optional<std::string> learning_item_id;
  std::optional<std::string> subtitle_track_id;
  std::optional<int64_t> cue_ordinal;
  std::string recording_content_hash;
  int64_t recording_size_bytes = 0;
  int64_t duration_ms = 0;
  std::optional<std::string> transcript;
  std::optional<std::string> scores_json;
  int64_t created_at_ms = 0;
  int64_t recording_revision = 0;
};

Result<std::optional<PronunciationAttemptRow>> load_pronunciation_attempt_row(
    db::Connection& connection, std::string_view attempt_id);

// Any stored column but the two paths differs from the attempt (the learning item compared with
// its canonical id, the scores with their compact text).
bool pronunciation_attempt_differs(const PronunciationAttemptRow& row,
                                   const library::PronunciationAttemptWire& attempt,
                                   const std::optional<std::string>& learning_item_id,
                                   const std::optional<std::string>& scores);

// "recording:<attempt id>", the attempt's revision (1 when absent), SELECTED_RECORDING, "echo.wav",
// "audio/wav", belonging to the attempt and its source.
library::ManagedAssetBinding recording_binding_for_attempt(
    const library::PronunciationAttemptWire& attempt);

// A new asset_sync_records row without a manifest, after the binding rules.
Status insert_asset_sync_record(db::Connection& connection,
                                const library::ManagedAssetBinding& binding);

}  // namespace korvale::sync::domain
