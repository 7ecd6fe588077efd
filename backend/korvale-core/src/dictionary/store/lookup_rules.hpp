// Rules of look-up requests: group ids, query texts and the spellings a look-up matches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dictionary/store/repository.hpp"
#include "error/core_error.hpp"

namespace korvale::dictionary::repository {

// 1 to 128 bytes, no white space at either end, no control character (below U+0020 or
// U+007F..U+009F); else "词典分组 ID 无效".
Status validate_group_id(std::string_view group_id);
// Checks the group id and the query (label "查询" for look-ups); returns the normalised query.
Result<std::string> validate_group_query(std::string_view group_id, std::string_view query,
                                         std::string_view label);
// The query checks of a look-up over all dictionaries; returns the normalised query.
Result<std::string> validate_lookup_query(std::string_view query);
// The normalised query, and for a query of letters a-z only, its hyphenated prefix forms
// ("rethink" also matches "re-think"); sorted by bytes, no repeats, the query first.
std::vector<std::string> group_lookup_forms(std::string_view normalized_query);
// A page size of 0 is served as 1 and one over 100 as 100.
uint32_t clamp_page_size(uint32_t page_size);

// The checks every page over all dictionaries starts with: the query, the offset cursor and a
// catalogue with an enabled dictionary.
struct CataloguePage {
  std::string normalized_query;
  uint32_t page_size = 1;
  uint64_t offset = 0;
};
Result<CataloguePage> begin_catalogue_page(DictionaryDatabase& database,
                                           const DictionaryLookupRequest& request);

}  // namespace korvale::dictionary::repository
