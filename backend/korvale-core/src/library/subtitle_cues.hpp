// The stored cues of subtitle tracks: pages of a track's cues, the writes of parsed cues, and the
// cue manifest hash that ties a track's stored cues to what was parsed. The restore of a subtitle
// file from another device fills a track's cues here and checks them against the track's hash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/library_enums.hpp"
#include "library/managed_asset_binding.hpp"
#include "library/subtitle_cue_manifest.hpp"

namespace korvale::library::repository {

struct SubtitleCueQuery {
  std::string trackId;
  uint32_t pageSize = 0;  // 1 to 100
  std::optional<std::string> cursor;
};

struct SubtitleCuePage {
  std::vector<subtitle::SubtitleCue> cues;  // ascending ordinals
  std::optional<std::string> nextCursor;    // the last ordinal of the page, when more follow
};

// A page of an active track's cues; a retired or unknown track is ENTITY_NOT_FOUND
// (SUBTITLE_TRACK).
Result<SubtitleCuePage> list_subtitle_cues(db::Connection& connection,
                                           const SubtitleCueQuery& query);

// 64 lower-case hex digits, else INVALID_ARGUMENT on "cueManifestHash" "字幕 cue manifest
// 哈希无效".
Status validate_cue_manifest_hash(std::string_view hash);
// The cue manifest hash of a track's stored cues, in ordinal order.
Result<std::string> stored_cue_manifest_hash(db::Connection& connection, std::string_view track_id);
// The stored cues must hash to `expected`: "字幕 cue manifest 与索引内容不一致" otherwise.
Status verify_cue_manifest(db::Connection& connection, std::string_view track_id,
                           std::string_view expected);

// Inserts the cues of a new track. "subtitle start" / "subtitle end" for times beyond the signed
// 64-bit range, "写入字幕条目失败" for a failed insert.
Status insert_subtitle_cues(db::Connection& connection, std::string_view track_id,
                            std::span<const subtitle::SubtitleCue> cues);
// Brings a track's stored cues to exactly `cues`: each ordinal is written or overwritten, and
// stored ordinals beyond the list are dropped. "恢复字幕条目失败".
Status rewrite_subtitle_cues(db::Connection& connection, std::string_view track_id,
                             std::span<const subtitle::SubtitleCue> cues);

// INVALID_ARGUMENT "字幕 cue manifest 校验失败" with reason SUBTITLE_CUE_MANIFEST_MISMATCH.
CoreError cue_manifest_mismatch(std::string_view track_id);

struct SubtitleRestoreTarget {
  std::string trackId;
  StoredSubtitleFormat format = StoredSubtitleFormat::Srt;
  std::string cueManifestHash;
};

// The track a restored subtitle file belongs to (active or not). A binding without source and
// track, or a track of another source, is ASSET_BINDING_CONFLICT.
Result<SubtitleRestoreTarget> load_subtitle_restore_target(db::Connection& connection,
                                                           const ManagedAssetBinding& binding);
// Inserts the parsed cues when the track has none (stored cues are never replaced), then requires
// the stored cues to hash to `expected_hash`.
Status ensure_restored_cues(db::Connection& connection, std::string_view track_id,
                            std::string_view expected_hash,
                            std::span<const subtitle::SubtitleCue> cues);

}  // namespace korvale::library::repository
