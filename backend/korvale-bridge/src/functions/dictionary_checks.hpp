// The argument checks of the dictionary calls. They run in the call's job, after the arguments
// are decoded and before anything is offered to the workspace, so that an oversized or malformed
// request from the application (queries, cursors, ids, paths built from user input and files) is
// refused at once with INVALID_ARGUMENT naming the offending field, even when the workspace is
// closed or busy, and never occupies a lane or the dictionary store.
//
// Every check tests its conditions in a fixed order and answers the first failure, or nothing
// when the request may go on unchanged. Limits count bytes of UTF-8 as received and are
// inclusive; nothing is trimmed first except a group name's emptiness, which is judged on the
// name without its surrounding white space. Duplicates compare byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/records.hpp"
#include "error/core_error.hpp"
#include "wire/api_error.hpp"

namespace korvale::bridge::dictionary {

namespace store = korvale::dictionary;

// No value: the request may go on. A value: the INVALID_ARGUMENT to answer instead.
using Refusal = std::optional<ApiError>;

// INVALID_ARGUMENT with the message and details {"field": field}, not retryable.
ApiError invalid_argument(std::string_view field, std::string message);

// A dictionary id of 1 to 256 bytes (field "dictionaryId").
Refusal check_dictionary_id(std::string_view dictionary_id);
// The scope of a group look-up, group suggestion (ordinary) or group full-text search: group id
// 1 to 256 bytes; query at most 16,384 bytes (1,024 for full text); page size at most 100
// (1 to 100 for full text); a cursor at most 2,048 bytes.
Refusal check_group_scope(std::string_view group_id, std::string_view query, uint32_t page_size,
                          const std::optional<std::string>& cursor, bool full_text);

// One check per checked function, named after it.
Refusal validate_lookup_dictionary(const store::DictionaryLookupRequest& request);
Refusal validate_suggest_dictionary_headwords(
    const store::DictionaryHeadwordSuggestionRequest& request);
Refusal validate_lookup_dictionary_group(const store::DictionaryGroupLookupRequest& request);
Refusal validate_suggest_dictionary_group_headwords(
    const store::DictionaryGroupHeadwordSuggestionRequest& request);
Refusal validate_search_dictionary_group_full_text(
    const store::DictionaryGroupFullTextSearchRequest& request);
Refusal validate_search_dictionary_full_text(const store::DictionaryFullTextSearchRequest& request);
Refusal validate_upsert_dictionary_group(const store::DictionaryGroupUpsertRequest& request);
Refusal validate_remove_dictionary_group(const std::string& group_id);
Refusal validate_reorder_dictionaries(const std::vector<std::string>& ordered_dictionary_ids);
Refusal validate_build_dictionary_search_index_chunk(const std::string& dictionary_id,
                                                     uint32_t batch_size);
Refusal validate_pause_dictionary_search_index(const std::string& dictionary_id);
Refusal validate_reset_dictionary_search_index(const std::string& dictionary_id);
Refusal validate_lookup_dictionary_resource(const std::string& dictionary_id,
                                            const std::string& resource_key);
// remove_dictionary and set_dictionary_enabled: only the length; an empty id goes on.
Refusal validate_remove_dictionary(const std::string& dictionary_id);
Refusal validate_set_dictionary_enabled(const std::string& dictionary_id, bool enabled);
Refusal validate_resolve_dictionary_query(const std::string& query);
// inspect_dictionary and import_dictionary: the MDX file's path.
Refusal validate_inspect_dictionary(const std::string& path);
Refusal validate_import_dictionary(const store::DictionaryImportRequest& request);
Refusal validate_rebind_dictionary_sources(const store::DictionarySourceManifest& manifest);
Refusal validate_scan_dictionary_directory(const std::string& root_path);

}  // namespace korvale::bridge::dictionary
