// Fixtures for the pronunciation pack: a manifest for some recordings, its JSON text, the
// attribution file's JSON, and the MDD resources that make a complete pack.
//
//   auto manifest = testing::pack_manifest({{"apple", PronunciationAccent::Us, "ID3..."}});
//   testing::write_file(dir / "pronunciation_manifest.json", testing::manifest_json(manifest));
//   auto mdd = testing::build_mdict(testing::pack_resources(manifest, recordings), mdd_options);
#pragma once

#include <string>
#include <vector>

#include "mdict_writer.hpp"
#include "pronunciation.hpp"

namespace korvale::mdict::testing {

struct PackRecording {
  std::string headword;
  pronunciation::PronunciationAccent accent = pronunciation::PronunciationAccent::Us;
  std::string audio;  // the MP3 bytes
};

// A valid manifest (schema 1) listing the recordings in order, with their real SHA-256 and size.
pronunciation::PronunciationManifest pack_manifest(const std::vector<PackRecording>& recordings);

std::string manifest_json(const pronunciation::PronunciationManifest& manifest);
std::string attribution_json(const pronunciation::EmbeddedAttributionManifest& attribution);

// One resource per recording under its key, then "\pronunciation\licenses.json" holding the
// attribution the manifest implies (generator "korvale-mdict", schema 1).
std::vector<MdictEntry> pack_resources(const pronunciation::PronunciationManifest& manifest,
                                       const std::vector<PackRecording>& recordings);

}  // namespace korvale::mdict::testing
