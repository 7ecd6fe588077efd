// The pronunciation pack of the built-in dictionary: an MDD beside its MDX with one MP3 per
// headword and accent plus the attribution file "\pronunciation\licenses.json", described by
// "pronunciation_manifest.json" in the same folder.
//
// These are the pack's building blocks: reading and validating the manifest, the resource key of a
// recording, the attribution the manifest implies, the companion-file checks and the MDD's
// fingerprint. The dictionary store combines them into its pack verification.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mdict_error.hpp"
#include "mdict_reader.hpp"

namespace korvale::mdict::pronunciation {

enum class PronunciationAccent : uint8_t { Uk, Us };
// "uk", "us".
std::string_view to_text(PronunciationAccent accent);

inline constexpr std::string_view kAttributionResourceKey = "\\pronunciation\\licenses.json";
inline constexpr std::string_view kAttributionGenerator = "korvale-mdict";
inline constexpr uint64_t kMaxManifestBytes = 64ull << 20;
inline constexpr size_t kMaxManifestEntries = 64'000;

// --- the manifest file, "pronunciation_manifest.json" ------------------------------------------

struct ManifestSource {
  std::string model;
  std::string sha256;  // of the recording, 64 lowercase hexadecimal digits
  uint64_t bytes = 0;  // size of the recording
  bool operator==(const ManifestSource&) const = default;
};

struct ManifestEntry {
  std::string headword;
  PronunciationAccent accent = PronunciationAccent::Uk;
  std::string audio_file;  // relative path of the recording when the pack was built
  std::string creator;
  std::string source_url;
  std::string license;
  std::string license_url;
  std::string changes;
  ManifestSource source;
  bool operator==(const ManifestEntry&) const = default;
};

struct PronunciationManifest {
  uint32_t schema_version = 0;
  std::string title;
  std::vector<ManifestEntry> entries;
  bool operator==(const PronunciationManifest&) const = default;
};

// --- the attribution file inside the MDD ------------------------------------------------------

struct AttributionEntry {
  std::string headword;
  PronunciationAccent accent = PronunciationAccent::Uk;
  std::string resourceKey;
  std::string creator;
  std::string sourceUrl;
  std::string license;
  std::string licenseUrl;
  std::string changes;
  std::string source;  // the manifest entry's audio_file
  std::string model;
  std::string sha256;
  uint64_t bytes = 0;
  bool operator==(const AttributionEntry&) const = default;
};

struct EmbeddedAttributionManifest {
  uint32_t schemaVersion = 0;
  std::string generatedBy;
  std::vector<AttributionEntry> entries;
  bool operator==(const EmbeddedAttributionManifest&) const = default;
};

// --- errors -----------------------------------------------------------------------------------

enum class PronunciationErrorKind : uint8_t {
  InvalidManifestJson,
  InvalidCompanionMdx,
  InvalidManifestEntry,
  InvalidManifestField,
  DuplicateResourceKey,
  MissingResource,
  AttributionMismatch,
  CompanionMddExists,
  ResourceLimit,
  GeneratedMddValidation,
  Io,
};

struct PronunciationError {
  PronunciationErrorKind kind = PronunciationErrorKind::InvalidManifestJson;
  // The detail after the fixed text; for entry and field errors the reason; for Io the system's
  // text.
  std::string detail;
  std::string field;              // entry and field errors
  std::optional<uint64_t> entry;  // entry errors: the entry's index
  std::string context;            // Io: what was being done

  static PronunciationError make(PronunciationErrorKind kind, std::string detail) {
    return {kind, std::move(detail), {}, std::nullopt, {}};
  }
  static PronunciationError field_error(std::string field, std::string reason) {
    return {PronunciationErrorKind::InvalidManifestField,
            std::move(reason),
            std::move(field),
            std::nullopt,
            {}};
  }
  static PronunciationError entry_error(uint64_t index, std::string field, std::string reason) {
    return {PronunciationErrorKind::InvalidManifestEntry,
            std::move(reason),
            std::move(field),
            index,
            {}};
  }
  static PronunciationError io(std::string context, std::string system_text) {
    return {
        PronunciationErrorKind::Io, std::move(system_text), {}, std::nullopt, std::move(context)};
  }
  static PronunciationError from_mdict(const MdictError& error) {
    return make(PronunciationErrorKind::GeneratedMddValidation, error.description());
  }

  // "invalid pronunciation manifest JSON: ...", "invalid pronunciation manifest entry 3 field
  // headword: value is required", "{context}: {system text}", ...
  std::string description() const;
  bool operator==(const PronunciationError&) const = default;
};

template <class T>
using PronunciationResult = std::expected<T, PronunciationError>;

// --- operations -------------------------------------------------------------------------------

// The manifest at `path`, read without following a link (a directory or link is refused, more
// than kMaxManifestBytes is a ResourceLimit) and parsed; not yet validated.
PronunciationResult<PronunciationManifest> read_manifest_file(const std::filesystem::path& path);
// The same from JSON text (what read_manifest_file parses).
PronunciationResult<PronunciationManifest> parse_manifest(std::string_view json);

// schema_version 1; 1 to 64,000 entries; a title of 1 to 256 bytes without control characters.
PronunciationResult<void> validate_manifest(const PronunciationManifest& manifest);
// Each field of one entry; the error names the entry's index and the field.
PronunciationResult<void> validate_entry(uint64_t index, const ManifestEntry& entry);
// `audio_file` must be relative and free of ".." segments.
PronunciationResult<void> validate_relative_path(uint64_t index, std::string_view audio_file);

// "\pronunciation\{accent}\{headword}.mp3": the headword trimmed (1 to 512 bytes, no control
// characters), lower-cased, every byte other than a-z, 0-9, "-" and "_" written as "%xx".
PronunciationResult<std::string> resource_key_for(std::string_view headword,
                                                  PronunciationAccent accent);

// The attribution entries the manifest implies, in manifest order, after validating the manifest
// and every entry; two entries with one resource key are a DuplicateResourceKey.
PronunciationResult<std::vector<AttributionEntry>> verify_attribution(
    const PronunciationManifest& manifest);
// The same for the manifest file at `path`.
PronunciationResult<std::vector<AttributionEntry>> verify_attribution(
    const std::filesystem::path& manifest_path);

// `path` must name a regular file (not a link) with the extension ".mdx".
PronunciationResult<void> check_companion_mdx(const std::filesystem::path& path);

// SHA-256 (64 lowercase hex digits) of the whole MDD behind `mdd`, read in 64 KiB pieces through
// the reader's own handle; the file at the reader's path must still be the one it opened, before
// and after hashing.
PronunciationResult<std::string> fingerprint_mdd(const MdictReader& mdd);

}  // namespace korvale::mdict::pronunciation
