// The catalogue of the built-in pronunciation pack: the recordings its manifest lists (headword,
// MDD resource key, accent), and the proof that the companion MDD holds exactly those recordings
// plus the matching attribution file. Reading the manifest, the key rule, the attribution the
// manifest implies and the MDD itself are the MDict reader's; this combines them in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pronunciation.hpp"

namespace korvale::dictionary::discovery {

template <class T>
using PronunciationResult = korvale::mdict::pronunciation::PronunciationResult<T>;

struct PronunciationResource {
  std::string headword;  // trimmed of white space
  std::string resource_key;
  korvale::mdict::pronunciation::PronunciationAccent accent =
      korvale::mdict::pronunciation::PronunciationAccent::Uk;
};

struct PronunciationPackCheck {
  std::string fingerprint;  // SHA-256 of the MDD
  std::string attribution_key;
  uint64_t manifest_entry_count = 0;
  uint64_t resource_count = 0;
};

// The manifest's recordings, validated, one per resource key, sorted by key.
PronunciationResult<std::vector<PronunciationResource>> load_pronunciation_manifest(
    const std::filesystem::path& manifest_path);

// Checks the MDD beside `mdx_path` against the manifest: every listed recording present, nothing
// else but the attribution file, which must be the one the manifest implies.
PronunciationResult<PronunciationPackCheck> build_resource_catalog(
    const std::filesystem::path& mdx_path, const std::filesystem::path& manifest_path);

}  // namespace korvale::dictionary::discovery
