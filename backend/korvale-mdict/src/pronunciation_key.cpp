// Resource keys of recordings, and the attribution a manifest implies.

#include <unicode/ustring.h>

#include <new>
#include <unordered_set>

#include "mdict_text.hpp"
#include "pronunciation.hpp"
#include "pronunciation_text.hpp"

namespace korvale::mdict::pronunciation {

namespace {

// Full Unicode lower-casing in the root locale; the input is well-formed UTF-8 (JSON text).
std::string lower_case(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  status = U_ZERO_ERROR;
  std::u16string source(static_cast<size_t>(units), u'\0');
  u_strFromUTF8WithSub(source.data(), units, nullptr, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // Lower-casing may lengthen the text; ask for the size first.
  status = U_ZERO_ERROR;
  const int32_t lowered_units = u_strToLower(nullptr, 0, source.data(), units, "", &status);
  status = U_ZERO_ERROR;
  std::u16string lowered(static_cast<size_t>(lowered_units), u'\0');
  u_strToLower(lowered.data(), lowered_units, source.data(), units, "", &status);
  status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, lowered.data(), lowered_units, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<size_t>(bytes), '\0');
  u_strToUTF8(out.data(), bytes, nullptr, lowered.data(), lowered_units, &status);
  return out;
}

bool keeps_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

PronunciationResult<std::string> resource_key_for(std::string_view headword,
                                                  PronunciationAccent accent) {
  if (auto problem = text_problem(headword, 512, true)) {
    return std::unexpected(PronunciationError::field_error("headword", *problem));
  }
  const auto trimmed = trim_unicode_white_space(headword);
  std::string key = "\\pronunciation\\" + std::string(to_text(accent)) + "\\";
  for (const char c : lower_case(trimmed)) {
    if (keeps_byte(c)) {
      key.push_back(c);
    } else {
      key += '%';
      key += lower_hex(std::string_view(&c, 1));
    }
  }
  key += ".mp3";
  if (auto checked = check_resource_key(key); !checked) {
    return std::unexpected(PronunciationError::from_mdict(checked.error()));
  }
  return key;
}

PronunciationResult<std::vector<AttributionEntry>> verify_attribution(
    const PronunciationManifest& manifest) {
  if (auto valid = validate_manifest(manifest); !valid) return std::unexpected(valid.error());
  std::vector<AttributionEntry> expected;
  std::unordered_set<std::string> keys;
  try {
    expected.reserve(manifest.entries.size());
    keys.reserve(manifest.entries.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected(PronunciationError::make(PronunciationErrorKind::ResourceLimit,
                                                    "attribution verification allocation"));
  }
  for (uint64_t index = 0; index < manifest.entries.size(); ++index) {
    const auto& entry = manifest.entries[index];
    if (auto valid = validate_entry(index, entry); !valid) return std::unexpected(valid.error());
    if (auto valid = validate_relative_path(index, entry.audio_file); !valid) {
      return std::unexpected(valid.error());
    }
    auto key = resource_key_for(entry.headword, entry.accent);
    if (!key) return std::unexpected(key.error());
    if (!keys.insert(*key).second) {
      return std::unexpected(
          PronunciationError::make(PronunciationErrorKind::DuplicateResourceKey, *key));
    }
    expected.push_back({entry.headword, entry.accent, std::move(*key), entry.creator,
                        entry.source_url, entry.license, entry.license_url, entry.changes,
                        entry.audio_file, entry.source.model, entry.source.sha256,
                        entry.source.bytes});
  }
  return expected;
}

PronunciationResult<std::vector<AttributionEntry>> verify_attribution(
    const std::filesystem::path& manifest_path) {
  auto manifest = read_manifest_file(manifest_path);
  if (!manifest) return std::unexpected(manifest.error());
  return verify_attribution(*manifest);
}

}  // namespace korvale::mdict::pronunciation
