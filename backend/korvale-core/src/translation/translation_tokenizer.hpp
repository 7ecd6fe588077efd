// Turning source sentences into the translation model's token ids and its output ids back into
// text, with the tokenizer.json of the installed translation pack. The tokenizer is loaded once per
// file into one process-wide slot; it is loaded again when another path is named or when the file
// at the slot's path changed (device, inode, size or modification time), so a pack replaced in
// place is seen at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "translation/translation_error.hpp"

namespace korvale::translation {

inline constexpr size_t kMaxTokenizedTextBytes = 32'768;
inline constexpr size_t kMaxTokenizedIds = 500;
inline constexpr size_t kMaxDecodedIds = 1'024;
inline constexpr size_t kMaxTokenizerFileBytes = 10'485'760;
inline constexpr const char* kTargetLanguageToken = ">>cmn_Hans<<";

// The target-language token's id, then the text's ids with the special tokens of the pack.
TranslationResult<std::vector<int32_t>> translation_tokenize(const std::string& tokenizer_path,
                                                             const std::string& text);
// The text of the ids, special tokens left out.
TranslationResult<std::string> translation_decode(const std::string& tokenizer_path,
                                                  const std::vector<int32_t>& ids);

// How many times a tokenizer file has been read since the process started (tests).
uint64_t tokenizer_loads();

}  // namespace korvale::translation
