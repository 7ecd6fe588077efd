// Builders of the library's sync payload values (key-sorted; write_json gives the canonical
// text). The import payload is to_json_value of a ResourceImportV2Wire; readers of every record are
// the generic ones of record_json.hpp.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "library/library_wire_records.hpp"

namespace korvale::codec {

// `schemaVersion` 1, the request's client request id, the binding and the manifest reference.
nlohmann::json asset_manifest_published_value(std::string_view client_request_id,
                                              const library::ManagedAssetBinding& binding,
                                              const library::AssetManifestRef& manifest);

// The saved attempt as `PronunciationAttemptWire`: no published manifest yet, the blob reference
// repeating the recording's hash and size. Revision 1 leaves `recordingRevision` out and writes
// schema 2; any other revision is written with schema 3.
nlohmann::json pronunciation_saved_value(std::string_view client_request_id,
                                         const library::PronunciationAttemptView& attempt);

nlohmann::json playback_payload_value(const library::PlaybackProgressView& progress);

// The library digest: SHA-256 over "korvale_darurid/library/v2", a zero byte, the label, then each
// part as its byte length (u64 big-endian) and its bytes; 64 lower-case hex digits.
std::string library_digest(std::string_view label, std::initializer_list<std::string_view> parts);
std::string source_semantic_key(std::string_view source_id);
// An absent language tag counts as the empty text.
std::string subtitle_semantic_key(std::string_view source_id, std::string_view format,
                                  std::string_view language_tag, std::string_view content_hash);

}  // namespace korvale::codec
