// Full-text search over the entry bodies of enabled dictionaries whose index is READY, in keyset
// pages ordered by dictionary order, dictionary id, entry ordinal and index row.
#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "codec/page_cursor.hpp"
#include "dictionary/content/full_text_query.hpp"
#include "dictionary/store/lookup_rules.hpp"
#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary {

using repository::store_error;

namespace {

constexpr uint64_t kMaximumResponseBytes = 16777216;

// Columns: rowid, dictionary id, ordinal, capped headword (?3), snippet, sort key, capped title
// (?4); the caller adds FROM, the keyset bound (?5..?8) and the page limit (?9).
constexpr const char* kHitColumns =
    "SELECT f.rowid, f.dictionary_id, f.ordinal, "
    "CASE WHEN length(CAST(f.headword AS BLOB)) <= ?3 THEN f.headword END, "
    "snippet(dictionary_entries_fts, 1, '〔', '〕', ' … ', 32), ";

struct Messages {
  const char* prepare;
  const char* run;
  const char* read;
  const char* too_large;
};

struct HitRow {
  DictionaryFullTextHit hit;
  int64_t sort_key = 0;
  int64_t rowid = 0;
};

void bind_position(db::Statement& statement, const std::optional<codec::FullTextPosition>& after) {
  if (after) {
    statement.bind(5, after->sortOrder)
        .bind(6, after->dictionaryId)
        .bind(7, after->ordinal)
        .bind(8, after->rowid);
  } else {
    statement.bind(5, std::numeric_limits<int64_t>::min())
        .bind(6, "")
        .bind(7, int64_t{-1})
        .bind(8, int64_t{0});
  }
}

// Reads up to page size + 1 hits and turns them into a page with its next cursor.
Result<DictionaryFullTextSearchPage> read_hits(db::Statement& statement, std::string query,
                                               uint32_t page_size, const std::string& scope,
                                               const Messages& messages) {
  if (!statement.prepared()) return fail(store_error(messages.prepare));
  std::vector<HitRow> rows;
  uint64_t bytes = 0;
  bool started = false;
  while (rows.size() <= page_size) {
    auto row = statement.step();
    if (!row) return fail(store_error(started ? messages.read : messages.run));
    started = true;
    if (!*row) break;
    auto rowid = repository::read_int64(statement, 0);
    auto dictionary_id = repository::read_text(statement, 1);
    auto ordinal = repository::read_int64(statement, 2);
    auto headword = repository::read_optional_text(statement, 3);
    auto snippet = repository::read_optional_text(statement, 4);
    auto sort_key = repository::read_int64(statement, 5);
    auto title = repository::read_optional_text(statement, 6);
    if (!rowid || !dictionary_id || !ordinal || !headword || !*headword || !snippet || !sort_key ||
        !title || *ordinal < 0) {
      return fail(store_error(messages.read));
    }
    HitRow hit;
    hit.hit.dictionary_id = std::move(*dictionary_id);
    hit.hit.ordinal = static_cast<uint64_t>(*ordinal);
    hit.hit.dictionary_title = std::move(*title);
    hit.hit.headword = std::move(**headword);
    hit.hit.snippet = snippet->value_or("");
    hit.sort_key = *sort_key;
    hit.rowid = *rowid;
    bytes += 64 + hit.hit.dictionary_id.size() + hit.hit.headword.size() + hit.hit.snippet.size() +
             hit.hit.dictionary_title.value_or("").size();
    if (bytes > kMaximumResponseBytes) return fail(store_error(messages.too_large));
    rows.push_back(std::move(hit));
  }
  DictionaryFullTextSearchPage page;
  page.query = std::move(query);
  const bool more = rows.size() > page_size;
  if (more) rows.resize(page_size);
  if (more) {
    const auto& last = rows.back();
    auto encoded = codec::encode_full_text_cursor(scope, last.sort_key, last.hit.dictionary_id,
                                                  last.hit.ordinal, last.rowid);
    if (!encoded) return fail(encoded.error());
    page.next_cursor = std::move(*encoded);
  }
  page.hits.reserve(rows.size());
  for (auto& row : rows) page.hits.push_back(std::move(row.hit));
  return page;
}

}  // namespace

Result<DictionaryFullTextSearchPage> repository::search_dictionary_full_text(
    DictionaryDatabase& database, const DictionaryFullTextSearchRequest& request) {
  auto expression = full_text::parse_query(request.query);
  if (!expression) return fail(expression.error());
  const uint32_t page_size = repository::clamp_page_size(request.page_size);
  const auto scope = codec::full_text_scope(*expression, request.dictionary_ids);
  auto after = codec::decode_full_text_cursor(request.cursor, scope);
  std::vector<std::string> ids = request.dictionary_ids;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (!after) return fail(after.error());

  auto statement = database.connection.prepared(
      std::string(kHitColumns) +
      "d.sort_order, CASE WHEN length(CAST(d.title AS BLOB)) <= ?4 THEN d.title END "
      "FROM dictionary_entries_fts f JOIN dictionaries d ON d.id = f.dictionary_id "
      "JOIN dictionary_search_index_state s ON s.dictionary_id = d.id "
      "WHERE dictionary_entries_fts MATCH ?1 AND d.is_enabled = 1 AND s.status = 'READY' "
      "AND (?2 IS NULL OR d.id IN (SELECT value FROM json_each(?2))) "
      "AND (d.sort_order, d.id, f.ordinal, f.rowid) > (?5, ?6, ?7, ?8) "
      "ORDER BY d.sort_order, d.id, f.ordinal, f.rowid LIMIT ?9");
  statement.bind(1, *expression)
      .bind(2,
            ids.empty() ? std::optional<std::string>() : std::optional(nlohmann::json(ids).dump()))
      .bind(3, repository::kHeadwordCap)
      .bind(4, repository::kTitleCap)
      .bind(9, static_cast<int64_t>(page_size) + 1);
  bind_position(statement, *after);
  return read_hits(statement, request.query, page_size, scope,
                   {"执行词典全文搜索失败", "执行词典全文搜索失败", "读取词典全文搜索结果失败",
                    "词典全文搜索响应超过安全上限"});
}

Result<DictionaryFullTextSearchPage> repository::search_dictionary_group_full_text(
    DictionaryDatabase& database, const DictionaryGroupFullTextSearchRequest& request) {
  if (auto valid = repository::validate_group_id(request.group_id); !valid) {
    return fail(valid.error());
  }
  auto expression = full_text::parse_query(request.query);
  if (!expression) return fail(expression.error());
  if (auto scope = check_group_lookup_scope(database, request.group_id); !scope)
    return fail(scope.error());
  const uint32_t page_size = repository::clamp_page_size(request.page_size);
  const auto scope =
      codec::group_scope(codec::GroupCursorMode::FullText, request.group_id, *expression);
  auto after = codec::decode_full_text_cursor(request.cursor, scope);
  if (!after) return fail(after.error());

  // The group's overview dictionary ranks 0, every other member its member order plus one.
  constexpr const char* kRank =
      "CASE WHEN d.id = g.overview_dictionary_id THEN 0 ELSE m.sort_order + 1 END";
  auto statement = database.connection.prepared(
      std::string(kHitColumns) + kRank +
      ", CASE WHEN length(CAST(d.title AS BLOB)) <= ?4 THEN d.title END "
      "FROM dictionary_entries_fts f JOIN dictionaries d ON d.id = f.dictionary_id "
      "JOIN dictionary_group_members m ON m.dictionary_id = d.id AND m.group_id = ?2 "
      "JOIN dictionary_groups g ON g.id = m.group_id "
      "JOIN dictionary_search_index_state s ON s.dictionary_id = d.id "
      "WHERE dictionary_entries_fts MATCH ?1 AND d.is_enabled = 1 AND s.status = 'READY' AND (" +
      kRank + ", d.id, f.ordinal, f.rowid) > (?5, ?6, ?7, ?8) ORDER BY " + kRank +
      ", d.id, f.ordinal, f.rowid LIMIT ?9");
  statement.bind(1, *expression)
      .bind(2, request.group_id)
      .bind(3, repository::kHeadwordCap)
      .bind(4, repository::kTitleCap)
      .bind(9, static_cast<int64_t>(page_size) + 1);
  bind_position(statement, *after);
  return read_hits(statement, request.query, page_size, scope,
                   {"准备词典分组全文搜索失败", "执行词典分组全文搜索失败",
                    "读取词典分组全文搜索结果失败", "词典分组全文搜索响应超过安全上限"});
}

}  // namespace korvale::dictionary
