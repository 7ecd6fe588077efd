#include "pronunciation_pack.hpp"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "mdict_text.hpp"

namespace korvale::mdict::testing {

namespace {

using pronunciation::to_text;

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return lower_hex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

}  // namespace

pronunciation::PronunciationManifest pack_manifest(const std::vector<PackRecording>& recordings) {
  pronunciation::PronunciationManifest manifest{1, "Korvale pronunciations", {}};
  for (size_t i = 0; i < recordings.size(); ++i) {
    const auto& recording = recordings[i];
    manifest.entries.push_back(
        {recording.headword,
         recording.accent,
         "audio/" + std::to_string(i) + ".mp3",
         "Speaker " + std::to_string(i),
         "https://example.org/recordings/" + std::to_string(i),
         "CC BY-SA 4.0",
         "https://creativecommons.org/licenses/by-sa/4.0/",
         "trimmed silence",
         {"tts-model-1", sha256_hex(recording.audio), recording.audio.size()}});
  }
  return manifest;
}

std::string manifest_json(const pronunciation::PronunciationManifest& manifest) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& e : manifest.entries) {
    entries.push_back(
        {{"headword", e.headword},
         {"accent", to_text(e.accent)},
         {"audio_file", e.audio_file},
         {"creator", e.creator},
         {"source_url", e.source_url},
         {"license", e.license},
         {"license_url", e.license_url},
         {"changes", e.changes},
         {"source",
          {{"model", e.source.model}, {"sha256", e.source.sha256}, {"bytes", e.source.bytes}}}});
  }
  return nlohmann::ordered_json{
      {"schema_version", manifest.schema_version}, {"title", manifest.title}, {"entries", entries}}
      .dump(2);
}

std::string attribution_json(const pronunciation::EmbeddedAttributionManifest& attribution) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& e : attribution.entries) {
    entries.push_back({{"headword", e.headword},
                       {"accent", to_text(e.accent)},
                       {"resourceKey", e.resourceKey},
                       {"creator", e.creator},
                       {"sourceUrl", e.sourceUrl},
                       {"license", e.license},
                       {"licenseUrl", e.licenseUrl},
                       {"changes", e.changes},
                       {"source", e.source},
                       {"model", e.model},
                       {"sha256", e.sha256},
                       {"bytes", e.bytes}});
  }
  return nlohmann::ordered_json{{"schemaVersion", attribution.schemaVersion},
                                {"generatedBy", attribution.generatedBy},
                                {"entries", entries}}
      .dump();
}

std::vector<MdictEntry> pack_resources(const pronunciation::PronunciationManifest& manifest,
                                       const std::vector<PackRecording>& recordings) {
  auto expected = pronunciation::verify_attribution(manifest);
  if (!expected) throw std::runtime_error(expected.error().description());
  std::vector<MdictEntry> resources;
  for (size_t i = 0; i < expected->size(); ++i) {
    resources.push_back({(*expected)[i].resourceKey, recordings.at(i).audio});
  }
  resources.push_back({std::string(pronunciation::kAttributionResourceKey),
                       attribution_json({1, std::string(pronunciation::kAttributionGenerator),
                                         std::move(*expected)})});
  return resources;
}

}  // namespace korvale::mdict::testing
