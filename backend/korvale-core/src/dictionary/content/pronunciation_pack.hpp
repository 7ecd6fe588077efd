// The built-in dictionary's pronunciation pack, checked before its entries are imported: when a
// "pronunciation_manifest.json" lies beside the MDX, the companion MDD must hold exactly what it
// lists, and its recordings become the index through which the ECDICT layout links each headword
// to its British and American recordings. Without a manifest the dictionary is imported without
// recording links.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/content/ecdict_layout.hpp"
#include "dictionary/store/pronunciation_catalog.hpp"
#include "error/core_error.hpp"

namespace korvale::dictionary::pronunciation {

// Nothing when there is no manifest; the index of the pack otherwise.
Result<std::optional<ecdict_layout::StandardPronunciationIndex>> verify_builtin_pronunciation_pack(
    const std::filesystem::path& mdx_path);

// One index value per normalised headword with at most one recording per accent; otherwise the
// reason "发音清单包含空词头" or "发音清单包含重复词头和口音".
std::expected<ecdict_layout::StandardPronunciationIndex, std::string>
pronunciation_manifest_check_duplicates(
    const std::vector<discovery::PronunciationResource>& entries);

// "内置词典发音包校验失败" with the pronunciation error's description as reason.
CoreError verification_error(const std::filesystem::path& path,
                             const korvale::mdict::pronunciation::PronunciationError& error);
// The same message with the description of a file-system error as reason.
CoreError verification_error_b(const std::filesystem::path& path, int error_number);
// "内置词典发音清单无法唯一匹配词头" with the reason given.
CoreError ambiguous_headword_error(const std::filesystem::path& path, std::string reason);

}  // namespace korvale::dictionary::pronunciation
