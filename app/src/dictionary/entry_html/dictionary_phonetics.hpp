// A word's British and American phonetic transcription, taken from the dictionary entries that
// a look-up returned: the Longman Pronunciation Dictionary's own first line where present, else
// slashed or bracketed notations of the entries' headers, validated so that grammar labels and
// prose never pass for a transcription. Pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvale::app {

// The four fields of a dictionary entry that the phonetics read.
struct DictionaryPhoneticsEntry {
  std::string_view dictionaryId;
  std::string_view dictionaryTitle;
  std::string_view html;
  std::string_view headword;
};

// Each value a notation between slashes, or empty.
struct DictionaryPhoneticsPair {
  std::string american;
  std::string british;

  bool operator==(const DictionaryPhoneticsPair&) const = default;
};

// `source` is the pronunciation source setting: "default", "dictionary:" and an identifier, or
// another value.
DictionaryPhoneticsPair preferredDictionaryPhonetics(
    std::span<const DictionaryPhoneticsEntry> entries, std::string_view headword,
    std::string_view source, bool allowUnlabeledAmerican = true);

std::optional<DictionaryPhoneticsPair> preferredLongmanPhonetics(
    std::span<const DictionaryPhoneticsEntry> entries, bool allowUnlabeledAmerican,
    std::string_view headword);

std::string _headwordIdentity(std::string_view headword);
// The notation between slashes, or empty when it is not a plausible transcription.
std::string _validatedNotation(std::string_view text);

}  // namespace korvale::app
