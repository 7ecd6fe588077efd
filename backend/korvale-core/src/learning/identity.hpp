// Identity of learning items: the normalised surface, the semantic key (plain and scoped by
// wordbook) and the evidence key of one piece of meaning evidence.
//
// Every byte of these texts is fixed: other devices derive the same values independently and the
// sync applier compares them, so one differing byte splits one item into two. Everything here but
// the look-up is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::learning::repository {

// NFKC, then full lower case one code point at a time (no final sigma), then runs of Unicode white
// space collapsed to one U+0020 with the ends trimmed.
std::string normalize_text(std::string_view text);

// The id of the oldest non-archived item with this semantic key (created_at_ms, then id), or
// nothing. Failure: kind 7 "查找已有学习项失败".
Result<std::optional<std::string>> find_active_item_by_semantic_key(db::Connection& connection,
                                                                    std::string_view key);

}  // namespace korvale::learning::repository

namespace korvale::learning::identity {

// Trims Unicode white space, turns "_" into "-" and lowers ASCII A-Z only; validates nothing.
std::string normalize_language_tag(std::string_view tag);

// "v1|<len>:<kind>|<len>:<normalised tag>|<len>:<surface>", lengths in UTF-8 bytes. The tag is
// normalised here; the surface is taken as given (callers pass a normalised surface).
std::string semantic_key(std::string_view kind, std::string_view normalized_surface,
                         std::string_view language_tag);

// Scopes a version-1 key to a wordbook: "book-v1|<len>:<wordbook id>|<key>"; the default wordbook
// (empty id) keeps the bare key.
std::string format_optional_part(std::string key, std::string_view wordbook_id);

// BLAKE3 over a domain text and the three length-prefixed optional fields, as 64 lower-case hex
// digits. Callers pass the meaning trimmed, and absent when blank.
std::string derive_evidence_id(const std::optional<std::string>& dictionary_id,
                               std::optional<int64_t> dictionary_entry_ordinal,
                               const std::optional<std::string>& meaning);

}  // namespace korvale::learning::identity
