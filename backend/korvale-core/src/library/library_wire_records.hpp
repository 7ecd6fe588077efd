// The payload records of the library's sync events as another device sends them: folder imports,
// published asset manifests, pronunciation attempts and playback progress. The sync domain reads
// them from parsed payload values and checks them before it applies anything. Every record here
// except the playback payload refuses undeclared keys. Field order is declaration order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "library/library_views.hpp"
#include "library/managed_asset_binding.hpp"

namespace korvale::library {

struct AssetBlobRefWire {
  std::string contentHash;
  uint64_t fileSizeBytes = 0;
  bool operator==(const AssetBlobRefWire&) const = default;
};

// The wire twins of the stored records: the same members, but their readers refuse undeclared
// keys where the stored records' readers skip them.
struct AssetManifestRefWire : AssetManifestRef {};

// The media kind and the subtitle format are plain texts here: an unknown text decodes and is
// refused by the checks afterwards.
struct ResourceSubtitleWire {
  std::string semanticKey;
  std::string trackId;
  std::string format;
  std::optional<std::string> languageTag;
  std::string contentHash;
  uint64_t fileSizeBytes = 0;
  std::string cueManifestHash;
  AssetBlobRefWire blobRef;
  std::optional<AssetManifestRefWire> assetManifestRef;
  bool operator==(const ResourceSubtitleWire&) const = default;
};

struct ResourceSourceWire {
  std::string semanticKey;
  std::string sourceId;
  std::string mediaKind;
  std::string title;
  std::string contentHash;
  uint64_t fileSizeBytes = 0;
  AssetBlobRefWire blobRef;
  std::optional<AssetManifestRefWire> assetManifestRef;
  std::vector<ResourceSubtitleWire> subtitles;
  bool operator==(const ResourceSourceWire&) const = default;
};

struct ResourceImportV2Wire {
  uint64_t schemaVersion = 0;
  std::string logicalOperationId;
  int64_t importedAtMs = 0;
  std::vector<ResourceSourceWire> sources;
  bool operator==(const ResourceImportV2Wire&) const = default;
};

struct ManagedAssetAssociationWire : ManagedAssetAssociation {};
// An unknown `kind` text fails the decoding (unlike the plain texts above).
using ManagedAssetBindingWire = BasicManagedAssetBinding<ManagedAssetAssociationWire>;

struct AssetManifestPublishedV1Wire {
  uint64_t schemaVersion = 0;
  std::string logicalOperationId;
  ManagedAssetBindingWire binding;
  AssetManifestRefWire manifest;
  bool operator==(const AssetManifestPublishedV1Wire&) const = default;
};

struct PronunciationAttemptWire {
  std::string id;
  std::string sourceId;
  std::optional<std::string> learningItemId;
  std::optional<std::string> subtitleTrackId;
  std::optional<uint32_t> cueOrdinal;
  std::string recordingContentHash;
  uint64_t recordingSizeBytes = 0;
  std::optional<uint64_t> recordingRevision;  // absent in schema 2, where the revision is 1
  uint64_t durationMs = 0;
  std::optional<std::string> transcript;
  std::optional<nlohmann::json> scores;
  int64_t createdAtMs = 0;
  std::optional<AssetManifestRefWire> assetManifestRef;
  AssetBlobRefWire blobRef;
  bool operator==(const PronunciationAttemptWire&) const = default;
};

struct PronunciationSavedV2Wire {
  uint64_t schemaVersion = 0;
  std::string logicalOperationId;
  PronunciationAttemptWire attempt;
  bool operator==(const PronunciationSavedV2Wire&) const = default;
};

// Skips undeclared keys, like the progress record inside it.
struct PlaybackPayloadV1 {
  uint32_t schemaVersion = 0;
  PlaybackProgressView progress;
  bool operator==(const PlaybackPayloadV1&) const = default;
};

// The stored record of a wire binding, for the binding rules.
ManagedAssetBinding to_binding(const ManagedAssetBindingWire& wire);

}  // namespace korvale::library
