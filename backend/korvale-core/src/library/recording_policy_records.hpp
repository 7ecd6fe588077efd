// The recording rules that users' preferences carry to every device: a removal of a source's
// recordings up to a time, and the resolution of a selected-recording conflict in favour of one
// binding. The preference key names what the rule governs; its value is the rule's JSON text.
// Reading and validating live here; applying a rule is the recording policy's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/core_error.hpp"
#include "library/managed_asset_binding.hpp"

namespace korvale::library {

inline constexpr std::string_view kRemovedSourceKeyPrefix = "korvale.recording.removed-source.";
inline constexpr std::string_view kResolvedAssetKeyPrefix = "korvale.recording.resolved-asset.";

struct RecordingRemoval {
  uint32_t schemaVersion = 0;
  std::string sourceId;  // equals the key's suffix
  int64_t throughCreatedAtMs = 0;
  bool operator==(const RecordingRemoval&) const = default;
};

struct RecordingResolution {
  uint32_t schemaVersion = 0;
  ManagedAssetBinding previousBinding;
  ManagedAssetBinding binding;  // same asset, higher revision; its id equals the key's suffix
  AssetManifestRef manifest;
  bool operator==(const RecordingResolution&) const = default;
};

// INVALID_ARGUMENT "录音处理规则无效", no details: a rule that does not read or breaks a check.
CoreError invalid_recording_rule();

// A removed-source rule that is valid under the time bound, else the INVALID_ARGUMENT error
// "录音处理规则无效" (no details). The key must carry the removed-source prefix and more.
Result<RecordingRemoval> read_recording_removal_rule(std::string_view key,
                                                     const std::optional<std::string>& value_json,
                                                     int64_t time_bound_ms);

// A resolved-asset rule that is valid, else "录音处理规则无效".
Result<RecordingResolution> read_recording_resolution_rule(
    std::string_view key, const std::optional<std::string>& value_json);

// Whether a stored removal value covers an attempt of the source created at the given time. A
// value that does not read counts as no rule.
bool removal_covers(std::string_view value_json, std::string_view source_id, int64_t created_at_ms);

}  // namespace korvale::library
