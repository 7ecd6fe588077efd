#include "dictionary/store/pronunciation_catalog.hpp"

#include <algorithm>
#include <unordered_set>

#include "codec/record_json.hpp"
#include "dictionary/attribution_manifest.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary::discovery {

namespace fs = std::filesystem;
namespace pron = korvale::mdict::pronunciation;
using pron::PronunciationError;
using pron::PronunciationErrorKind;

namespace {

std::unexpected<PronunciationError> refuse(PronunciationErrorKind kind, std::string detail) {
  return std::unexpected(PronunciationError::make(kind, std::move(detail)));
}

struct Catalogue {
  pron::PronunciationManifest manifest;
  std::vector<PronunciationResource> items;
};

PronunciationResult<Catalogue> read_catalogue(const fs::path& manifest_path) {
  auto manifest = pron::read_manifest_file(manifest_path);
  if (!manifest) return std::unexpected(manifest.error());
  if (auto valid = pron::validate_manifest(*manifest); !valid)
    return std::unexpected(valid.error());
  Catalogue catalogue;
  try {
    catalogue.items.reserve(manifest->entries.size());
  } catch (const std::bad_alloc&) {
    return refuse(PronunciationErrorKind::ResourceLimit, "resource catalog allocation");
  }
  std::unordered_set<std::string> keys;
  for (uint64_t index = 0; index < manifest->entries.size(); ++index) {
    const auto& entry = manifest->entries[index];
    if (auto valid = pron::validate_entry(index, entry); !valid)
      return std::unexpected(valid.error());
    if (auto valid = pron::validate_relative_path(index, entry.audio_file); !valid) {
      return std::unexpected(valid.error());
    }
    auto key = pron::resource_key_for(entry.headword, entry.accent);
    if (!key) return std::unexpected(key.error());
    if (!keys.insert(*key).second)
      return refuse(PronunciationErrorKind::DuplicateResourceKey, *key);
    catalogue.items.push_back(
        {std::string(korvale::text::trim(entry.headword)), std::move(*key), entry.accent});
  }
  std::sort(catalogue.items.begin(), catalogue.items.end(),
            [](const auto& a, const auto& b) { return a.resource_key < b.resource_key; });
  catalogue.manifest = std::move(*manifest);
  return catalogue;
}

}  // namespace

PronunciationResult<std::vector<PronunciationResource>> load_pronunciation_manifest(
    const fs::path& manifest_path) {
  auto catalogue = read_catalogue(manifest_path);
  if (!catalogue) return std::unexpected(catalogue.error());
  return std::move(catalogue->items);
}

PronunciationResult<PronunciationPackCheck> build_resource_catalog(const fs::path& mdx_path,
                                                                   const fs::path& manifest_path) {
  if (auto companion = pron::check_companion_mdx(mdx_path); !companion) {
    return std::unexpected(companion.error());
  }
  auto catalogue = read_catalogue(manifest_path);
  if (!catalogue) return std::unexpected(catalogue.error());
  auto mdd_path = mdx_path;
  mdd_path.replace_extension("mdd");
  auto mdd = korvale::mdict::MddFile::open_path(mdd_path);
  if (!mdd) return std::unexpected(PronunciationError::from_mdict(mdd.error()));
  const uint64_t resources = mdd->resource_key_count();
  if (resources != catalogue->items.size() + 1) {
    return refuse(PronunciationErrorKind::AttributionMismatch,
                  "MDD resource count differs from manifest");
  }

  // The recordings themselves are not kept: only the attribution file and the keys still missing.
  std::unordered_set<std::string_view> expected;
  for (const auto& item : catalogue->items) expected.insert(item.resource_key);
  std::optional<std::string> attribution;
  auto walked = mdd->stream_records(
      [&](const korvale::mdict::Record& record) -> std::expected<void, PronunciationError> {
        if (record.key == pron::kAttributionResourceKey) {
          if (attribution) {
            return refuse(PronunciationErrorKind::AttributionMismatch,
                          "MDD contains duplicate attribution resources");
          }
          attribution.emplace(record.bytes);
          return {};
        }
        if (expected.erase(record.key) == 0) {
          return refuse(PronunciationErrorKind::AttributionMismatch,
                        "MDD contains an undeclared resource");
        }
        return {};
      });
  if (!walked) {
    if (walked.error().index() == 1) return std::unexpected(std::get<1>(walked.error()));
    return std::unexpected(PronunciationError::from_mdict(std::get<0>(walked.error())));
  }
  if (!expected.empty()) {
    return refuse(PronunciationErrorKind::MissingResource, std::string(*expected.begin()));
  }
  if (!attribution) {
    return refuse(PronunciationErrorKind::MissingResource,
                  std::string(pron::kAttributionResourceKey));
  }
  auto embedded = codec::from_json_text<EmbeddedAttributionManifest>(*attribution);
  if (!embedded)
    return refuse(PronunciationErrorKind::InvalidManifestJson, embedded.error().message);
  auto implied = pron::verify_attribution(catalogue->manifest);
  if (!implied) return std::unexpected(implied.error());
  if (embedded->schemaVersion != 1 || embedded->generatedBy != pron::kAttributionGenerator ||
      embedded->entries != *implied) {
    return refuse(PronunciationErrorKind::AttributionMismatch,
                  "embedded attribution differs from manifest");
  }
  auto fingerprint = pron::fingerprint_mdd(*mdd);
  if (!fingerprint) return std::unexpected(fingerprint.error());
  return PronunciationPackCheck{std::move(*fingerprint), std::string(pron::kAttributionResourceKey),
                                catalogue->items.size(), resources};
}

}  // namespace korvale::dictionary::discovery
