// Codecs and validity of the policy rules stored as user preferences.
#include <limits>

#include "codec/library_record_shapes.hpp"
#include "learning/example_source_removal.hpp"
#include "library/recording_policy_records.hpp"
#include "text/unicode.hpp"

namespace korvale::codec {

template <>
struct RecordShape<library::RecordingRemoval> {
  using R = library::RecordingRemoval;
  static constexpr std::string_view name = "Removal";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
  static constexpr auto fields =
      std::tuple{required("schemaVersion", &R::schemaVersion), required("sourceId", &R::sourceId),
                 required("throughCreatedAtMs", &R::throughCreatedAtMs)};
};

template <>
struct RecordShape<library::RecordingResolution> {
  using R = library::RecordingResolution;
  static constexpr std::string_view name = "Resolution";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("previousBinding", &R::previousBinding),
      required("binding", &R::binding),
      required("manifest", &R::manifest),
  };
};

template <>
struct RecordShape<learning::ExampleSourceRemoval> {
  using R = learning::ExampleSourceRemoval;
  static constexpr std::string_view name = "Removal";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
  static constexpr auto fields =
      std::tuple{required("schemaVersion", &R::schemaVersion), required("titles", &R::titles),
                 required("throughCreatedAtMs", &R::throughCreatedAtMs)};
};

KORVALE_CODEC_INSTANTIATE(library::RecordingRemoval);
KORVALE_CODEC_INSTANTIATE(library::RecordingResolution);
KORVALE_CODEC_INSTANTIATE(learning::ExampleSourceRemoval);

}  // namespace korvale::codec

namespace korvale::library {

CoreError invalid_recording_rule() {
  return CoreError::make(ErrorKind::InvalidArgument, "录音处理规则无效");
}

namespace {

bool has_suffix_after(std::string_view key, std::string_view prefix) {
  return key.size() > prefix.size() && key.starts_with(prefix);
}

}  // namespace

Result<RecordingRemoval> read_recording_removal_rule(std::string_view key,
                                                     const std::optional<std::string>& value_json,
                                                     int64_t time_bound_ms) {
  if (!has_suffix_after(key, kRemovedSourceKeyPrefix) || !value_json)
    return fail(invalid_recording_rule());
  auto removal = codec::from_json_text<RecordingRemoval>(*value_json);
  if (!removal || removal->schemaVersion != 1 ||
      removal->sourceId != key.substr(kRemovedSourceKeyPrefix.size()) ||
      removal->throughCreatedAtMs < 0 || removal->throughCreatedAtMs > time_bound_ms) {
    return fail(invalid_recording_rule());
  }
  return std::move(*removal);
}

Result<RecordingResolution> read_recording_resolution_rule(
    std::string_view key, const std::optional<std::string>& value_json) {
  if (!key.starts_with(kResolvedAssetKeyPrefix) || !value_json)
    return fail(invalid_recording_rule());
  auto resolution = codec::from_json_text<RecordingResolution>(*value_json);
  if (!resolution) return fail(invalid_recording_rule());
  const auto& previous = resolution->previousBinding;
  const auto& winner = resolution->binding;
  constexpr auto kSignedMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  auto same_but_revision = previous;
  same_but_revision.revision = winner.revision;
  const bool valid = resolution->schemaVersion == 1 &&
                     winner.assetId == key.substr(kResolvedAssetKeyPrefix.size()) &&
                     previous.kind == ManagedAssetKind::SelectedRecording &&
                     winner.revision <= kSignedMax && winner.revision > previous.revision &&
                     same_but_revision == winner && check_binding(previous) &&
                     check_binding(winner) && check_manifest_ref(resolution->manifest);
  if (!valid) return fail(invalid_recording_rule());
  return std::move(*resolution);
}

bool removal_covers(std::string_view value_json, std::string_view source_id,
                    int64_t created_at_ms) {
  const auto removal = codec::from_json_text<RecordingRemoval>(value_json);
  return removal && removal->schemaVersion == 1 && removal->sourceId == source_id &&
         removal->throughCreatedAtMs >= created_at_ms;
}

}  // namespace korvale::library

namespace korvale::learning {

Result<ExampleSourceRemoval> read_example_source_removal_rule(
    std::string_view key, const std::optional<std::string>& value_json, int64_t time_bound_ms) {
  const auto invalid = [] {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "例句来源清理规则无效"));
  };
  if (key.size() <= kRemovedExampleSourceKeyPrefix.size() ||
      !key.starts_with(kRemovedExampleSourceKeyPrefix) || !value_json) {
    return invalid();
  }
  auto removal = codec::from_json_text<ExampleSourceRemoval>(*value_json);
  if (!removal || removal->schemaVersion != 1 || removal->titles.empty() ||
      removal->titles.size() > 32 || removal->throughCreatedAtMs < 0 ||
      removal->throughCreatedAtMs > time_bound_ms) {
    return invalid();
  }
  for (const auto& title : removal->titles) {
    const auto trimmed = text::trim(title);
    if (trimmed.empty() || trimmed.size() != title.size() || title.size() > 512) return invalid();
  }
  return std::move(*removal);
}

}  // namespace korvale::learning
