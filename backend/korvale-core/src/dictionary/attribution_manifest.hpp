// The attribution manifest that the built-in pronunciation pack carries as its MDD resource
// "\pronunciation\licenses.json": one attribution per recording. The backend only reads it
// (from_json_text<EmbeddedAttributionManifest>), to compare it with the pronunciation manifest.
#pragma once

#include <array>
#include <string_view>

#include "codec/enum_text.hpp"
#include "pronunciation.hpp"

namespace korvale::dictionary {

// The records are the MDict reader's, which builds the expected attribution from the pronunciation
// manifest (mdict::pronunciation::verify_attribution); one definition serves both sides.
// AttributionEntry values are equal when all twelve members are equal byte for byte;
// EmbeddedAttributionManifest refuses undeclared keys at its top, entries skip them.
using PronunciationAccent = mdict::pronunciation::PronunciationAccent;
using AttributionEntry = mdict::pronunciation::AttributionEntry;
using EmbeddedAttributionManifest = mdict::pronunciation::EmbeddedAttributionManifest;

}  // namespace korvale::dictionary

namespace korvale {

template <>
struct EnumTexts<dictionary::PronunciationAccent> {
  static constexpr std::array<std::string_view, 2> texts = {"uk", "us"};
  static constexpr std::string_view invalid_message = "invalid pronunciation accent";
};

}  // namespace korvale
