// One revision of a managed file (a source's media, a subtitle file, a selected recording, a
// dictionary file), what it belongs to, and where its published asset manifest lies; with the
// rules a binding and a manifest reference must pass before anything stores or applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error/core_error.hpp"
#include "library/library_enums.hpp"

namespace korvale::library {

struct ManagedAssetAssociation {
  std::optional<std::string> sourceId;
  std::optional<std::string> subtitleTrackId;
  std::optional<std::string> pronunciationAttemptId;
  std::optional<std::string> dictionaryId;
  bool operator==(const ManagedAssetAssociation&) const = default;
};

// Generic over the association so that the wire form, which refuses undeclared keys, shares the
// members and their order.
template <class Association>
struct BasicManagedAssetBinding {
  std::string assetId;  // "source:<id>", "subtitle:<track id>", "recording:<attempt id>", ...
  uint64_t revision = 0;
  ManagedAssetKind kind = ManagedAssetKind::Media;
  std::string displayName;
  std::optional<std::string> mediaType;
  int64_t createdAtMs = 0;
  std::string contentHash;
  uint64_t fileSizeBytes = 0;
  Association association;
  bool operator==(const BasicManagedAssetBinding&) const = default;
};

using ManagedAssetBinding = BasicManagedAssetBinding<ManagedAssetAssociation>;

struct AssetManifestRef {
  uint32_t protocolVersion = 0;
  std::string opaqueObjectId;
  bool operator==(const AssetManifestRef&) const = default;
};

inline constexpr uint64_t kMaxAssetFileSize = uint64_t{256} << 30;  // 256 GiB

// The binding rules, in order: the form of every member ("云资产绑定无效", field `binding`), the
// revision's signed range ("asset revision", a database error), the ids the kind needs
// ("云资产类型与关联字段不匹配", field `binding.association`) and the form of each id
// ("云资产关联标识无效" / "必须是 UUID", field = the id's key).
Status check_binding(const ManagedAssetBinding& binding);

// Protocol 1 and a 64-digit lower-case hex object id, else "资产 manifest 引用无效" (field
// `manifest`). An absent reference passes.
Status check_manifest_ref(const std::optional<AssetManifestRef>& manifest);

}  // namespace korvale::library
