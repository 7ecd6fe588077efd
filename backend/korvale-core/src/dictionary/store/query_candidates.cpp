// Counting which spellings of a query are headwords of the enabled dictionaries, for query
// resolution.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary {

using repository::store_error;

namespace {

constexpr size_t kMaximumSpellings = 2048;
constexpr size_t kSpellingsPerStatement = 250;
constexpr size_t kMaximumCandidates = 10;

struct Counts {
  uint64_t dictionaries = 0;
  uint64_t entries = 0;
};

// Statements are prepared for a few numbers of spellings only (powers of two, and the chunk
// size), so the connection's cache keeps a handful of them; the parameters past the spellings
// stay unbound, NULL, which matches no headword.
size_t statement_width(size_t spellings) {
  size_t width = 1;
  while (width < spellings) width *= 2;
  return std::min(width, kSpellingsPerStatement);
}

std::string count_sql(size_t spellings) {
  std::string sql =
      "SELECT e.normalized_headword, COUNT(DISTINCT e.dictionary_id), COUNT(*) FROM "
      "korvale_catalog_entries e JOIN korvale_catalog_dictionaries d ON d.id = e.dictionary_id "
      "WHERE e.normalized_headword IN (";
  for (size_t i = 0; i < spellings; ++i) sql += i ? ", ?" : "?";
  sql += ") AND d.is_enabled = 1 GROUP BY e.normalized_headword";
  return sql;
}

}  // namespace

Result<std::vector<DictionaryQueryCandidate>> repository::find_query_candidates(
    DictionaryDatabase& database,
    std::span<const std::pair<std::string, DictionaryQueryMatchKind>> spellings, size_t limit) {
  std::vector<DictionaryQueryCandidate> candidates;
  if (spellings.empty() || limit == 0) return candidates;
  ReadSnapshot snapshot(database.connection);
  if (auto checked = check_catalogue_not_empty(database); !checked) return fail(checked.error());

  std::vector<const std::pair<std::string, DictionaryQueryMatchKind>*> unique;
  std::unordered_set<std::string_view> seen;
  for (const auto& spelling : spellings.first(std::min(spellings.size(), kMaximumSpellings))) {
    if (seen.insert(spelling.first).second) unique.push_back(&spelling);
  }
  std::unordered_map<std::string, Counts> counts;
  for (size_t start = 0; start < unique.size(); start += kSpellingsPerStatement) {
    const size_t count = std::min(kSpellingsPerStatement, unique.size() - start);
    auto statement = database.connection.prepared(count_sql(statement_width(count)));
    if (!statement.prepared()) return fail(store_error("准备词典查询候选验证失败"));
    for (size_t i = 0; i < count; ++i) {
      statement.bind(static_cast<int>(i + 1), unique[start + i]->first);
    }
    bool started = false;
    while (true) {
      auto row = statement.step();
      if (!row)
        return fail(store_error(started ? "读取词典查询候选失败" : "执行词典查询候选验证失败"));
      started = true;
      if (!*row) break;
      auto headword = repository::read_text(statement, 0);
      auto dictionaries = repository::read_int64(statement, 1);
      auto entries = repository::read_int64(statement, 2);
      if (!headword || !dictionaries || !entries || *dictionaries < 0 || *entries < 0) {
        return fail(store_error("读取词典查询候选失败"));
      }
      counts[std::move(*headword)] = {static_cast<uint64_t>(*dictionaries),
                                      static_cast<uint64_t>(*entries)};
    }
  }
  const size_t maximum = std::min(limit, kMaximumCandidates);
  for (const auto* spelling : unique) {
    if (candidates.size() >= maximum) break;
    const auto found = counts.find(spelling->first);
    if (found == counts.end()) continue;
    candidates.push_back(
        {spelling->first, spelling->second, found->second.dictionaries, found->second.entries});
  }
  return candidates;
}

}  // namespace korvale::dictionary
