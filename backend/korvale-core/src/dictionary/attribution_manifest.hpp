// The attribution manifest that the built-in pronunciation pack carries as its MDD resource
// "\pronunciation\licenses.json": one attribution per recording. The backend only reads it
// (from_json_text<EmbeddedAttributionManifest>), to compare it with the pronunciation manifest.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/enum_text.hpp"

namespace korvale::dictionary {

enum class PronunciationAccent : uint8_t { Uk, Us };

// Equal when all twelve members are equal byte for byte.
struct AttributionEntry {
  std::string headword;
  PronunciationAccent accent = PronunciationAccent::Uk;
  std::string resourceKey;
  std::string creator;
  std::string sourceUrl;
  std::string license;
  std::string licenseUrl;
  std::string changes;
  std::string source;
  std::string model;
  std::string sha256;
  uint64_t bytes = 0;
  bool operator==(const AttributionEntry&) const = default;
};

// Refuses undeclared keys at its top; entries skip them.
struct EmbeddedAttributionManifest {
  uint32_t schemaVersion = 0;
  std::string generatedBy;
  std::vector<AttributionEntry> entries;
  bool operator==(const EmbeddedAttributionManifest&) const = default;
};

}  // namespace korvale::dictionary

namespace korvale {

template <>
struct EnumTexts<dictionary::PronunciationAccent> {
  static constexpr std::array<std::string_view, 2> texts = {"uk", "us"};
  static constexpr std::string_view invalid_message = "invalid pronunciation accent";
};

}  // namespace korvale
