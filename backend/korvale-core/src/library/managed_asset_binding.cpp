#include "library/managed_asset_binding.hpp"

#include <limits>
#include <string_view>

#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "text/unicode.hpp"

namespace korvale::library {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool has_control(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

bool has_surrounding_space(std::string_view text) {
  return text::trim(text).size() != text.size();
}

bool valid_asset_id(std::string_view id) {
  if (id.empty() || id.size() > 128 || !is_ascii_alnum(id.front())) return false;
  for (const char c : id.substr(1)) {
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != ':' && c != '_') return false;
  }
  return true;
}

bool valid_display_name(std::string_view name) {
  return !name.empty() && !has_surrounding_space(name) && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos && name.size() <= 512 &&
         !has_control(name);
}

bool valid_media_type_part(std::string_view part) {
  auto lower_alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (part.empty() || part.size() > 127 || !lower_alnum(part.front())) return false;
  for (const char c : part.substr(1)) {
    if (!lower_alnum(c) && std::string_view("!#$&+-.^_").find(c) == std::string_view::npos)
      return false;
  }
  return true;
}

bool valid_media_type(std::string_view type) {
  const size_t slash = type.find('/');
  if (slash == std::string_view::npos || type.find('/', slash + 1) != std::string_view::npos)
    return false;
  return valid_media_type_part(type.substr(0, slash)) &&
         valid_media_type_part(type.substr(slash + 1));
}

bool valid_id_text(std::string_view id) {
  return !id.empty() && id.size() <= 256 && !has_surrounding_space(id) && !has_control(id);
}

bool binding_form_valid(const ManagedAssetBinding& binding) {
  return valid_asset_id(binding.assetId) && binding.revision >= 1 && binding.createdAtMs >= 0 &&
         binding.createdAtMs <= 8'640'000'000'000'000 &&
         digest::is_lower_hex64(binding.contentHash) &&
         binding.fileSizeBytes <= kMaxAssetFileSize && valid_display_name(binding.displayName) &&
         (!binding.mediaType || valid_media_type(*binding.mediaType));
}

bool association_fits(const ManagedAssetBinding& binding) {
  const auto& a = binding.association;
  const bool source = a.sourceId.has_value();
  const bool track = a.subtitleTrackId.has_value();
  const bool attempt = a.pronunciationAttemptId.has_value();
  const bool dictionary = a.dictionaryId.has_value();
  switch (binding.kind) {
    case ManagedAssetKind::Media:
      return source && !track && !attempt && !dictionary;
    case ManagedAssetKind::Subtitle:
      return source && track && !attempt && !dictionary;
    case ManagedAssetKind::SelectedRecording:
      return source && attempt && !track && !dictionary;
    case ManagedAssetKind::Dictionary:
      return dictionary && !source && !track && !attempt && valid_id_text(*a.dictionaryId);
  }
  return false;
}

}  // namespace

Status check_binding(const ManagedAssetBinding& binding) {
  if (!binding_form_valid(binding))
    return fail(CoreError::invalid_field("binding", "云资产绑定无效"));
  constexpr auto kSignedMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (binding.revision > kSignedMax) return fail(CoreError::database_operation("asset revision"));
  if (binding.fileSizeBytes > kSignedMax) return fail(CoreError::database_operation("asset size"));
  if (!association_fits(binding)) {
    return fail(CoreError::invalid_field("binding.association", "云资产类型与关联字段不匹配"));
  }
  if (binding.kind == ManagedAssetKind::Dictionary) return {};
  const std::pair<std::string_view, const std::optional<std::string>*> ids[] = {
      {"sourceId", &binding.association.sourceId},
      {"subtitleTrackId", &binding.association.subtitleTrackId},
      {"pronunciationAttemptId", &binding.association.pronunciationAttemptId},
  };
  for (const auto& [key, id] : ids) {
    if (!*id) continue;
    if (!valid_id_text(**id)) return fail(CoreError::invalid_field(key, "云资产关联标识无效"));
    if (!ids::parse_uuid(**id)) return fail(CoreError::invalid_field(key, "必须是 UUID"));
  }
  return {};
}

Status check_manifest_ref(const std::optional<AssetManifestRef>& manifest) {
  if (!manifest) return {};
  if (manifest->protocolVersion != 1 || !digest::is_lower_hex64(manifest->opaqueObjectId)) {
    return fail(CoreError::invalid_field("manifest", "资产 manifest 引用无效"));
  }
  return {};
}

}  // namespace korvale::library
