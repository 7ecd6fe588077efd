// Received folder imports of learning resources: metadata only (sources, their subtitle tracks,
// content hashes and sizes; no bytes and no cues). Each source and track row is created or
// updated, every content hash is registered as content this device still has to restore, and per
// source the winning import (latest import time, then greatest event id) defines the shared
// fields. The helpers here also serve the pronunciation applier.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/library_wire_records.hpp"

namespace korvale::sync::domain {

// "blobs/<first two characters>/<hash>": the key of a content-addressed file.
std::string blob_storage_key(std::string_view content_hash);

// SHA-256 over "korvale_darurid/library/v2", a zero byte, the kind and the length-prefixed parts,
// as 64 lower-case hex digits.
std::string resource_semantic_key(std::string_view kind,
                                  std::initializer_list<std::string_view> parts);

// Absent, or protocol 1 with a lower-case hex object id.
bool is_valid_manifest_ref(const std::optional<library::AssetManifestRefWire>& manifest);

// Registers a content hash as known but absent here. False when the hash is known with another
// size (nothing is written then).
Result<bool> ensure_remote_asset_location(db::Connection& connection,
                                          std::string_view content_hash, uint64_t size_bytes);

// Whether the track id is taken here by a track of another source or other content.
Result<bool> subtitle_track_id_collides(db::Connection& connection, std::string_view source_id,
                                        const library::ResourceSubtitleWire& track);

// Records one track of a source, as history or, when the import wins, active. A reason code when
// the track id collides.
Result<std::optional<std::string_view>> apply_synced_subtitle_track(
    db::Connection& connection, std::string_view source_id, int64_t imported_at_ms,
    const library::ResourceSubtitleWire& track, bool wins);

}  // namespace korvale::sync::domain
