// Headword look-up over all enabled dictionaries or within one group: one page of matching rows,
// each row with a body turned into an entry, each redirect row followed (within its dictionary)
// to the entries it points at, with the learner's note on the word attached.
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "codec/page_cursor.hpp"
#include "dictionary/store/entry_content.hpp"
#include "dictionary/store/lookup_rules.hpp"
#include "dictionary/store/offset_cursor.hpp"
#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"
#include "dictionary/text/normalize_text.hpp"
#include "learning/identity.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary {

using repository::read_single_row;
using repository::store_error;

namespace {

constexpr size_t kMaximumResponseEntries = 100;
constexpr uint64_t kMaximumResponseBytes = 16777216;
constexpr size_t kMaximumRedirectReads = 256;
constexpr int kMaximumRedirectDepth = 8;
constexpr int64_t kMaximumRedirectRows = 32;
constexpr uint64_t kMaximumOffset = 9223372036854775807ull;

// The columns every page query selects, with the caps ?1 (title), ?2 (headword) and ?3 (redirect
// target).
constexpr const char* kPageColumns =
    "SELECT e.dictionary_id, e.ordinal, "
    "CASE WHEN length(CAST(d.title AS BLOB)) <= ?1 THEN d.title END, "
    "CASE WHEN length(CAST(e.headword AS BLOB)) <= ?2 THEN e.headword END, "
    "e.content IS NOT NULL, e.redirect_target IS NOT NULL, "
    "CASE WHEN length(CAST(e.redirect_target AS BLOB)) <= ?3 THEN e.redirect_target END, "
    "e.normalized_headword ";

struct PageRow {
  std::string dictionary_id;
  int64_t ordinal = 0;
  std::optional<std::string> title;
  std::string headword;
  bool has_content = false;
  std::optional<std::string> redirect_target;
  std::string normalized_headword;
};

// The statement of a redirect's target rows within one dictionary: ?4 the dictionary, ?5 the
// normalised target, ?6 the row limit.
const std::string& redirect_sql() {
  static const std::string sql =
      std::string(kPageColumns) +
      "FROM korvale_catalog_entries e JOIN korvale_catalog_dictionaries d ON d.id = "
      "e.dictionary_id WHERE e.dictionary_id = ?4 AND e.normalized_headword = ?5 "
      "ORDER BY e.redirect_target IS NOT NULL, e.ordinal LIMIT ?6";
  return sql;
}

std::string placeholders(size_t first, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text.append(i ? ", ?" : "?");
    text.append(std::to_string(first + i));
  }
  return text;
}

// One row of the page columns; a headword or redirect target over its cap rejects the row.
db::Expected<PageRow> read_page_row(const db::Statement& statement) {
  PageRow row;
  auto dictionary_id = repository::read_text(statement, 0);
  auto ordinal = repository::read_int64(statement, 1);
  auto title = repository::read_optional_text(statement, 2);
  auto headword = repository::read_optional_text(statement, 3);
  auto has_content = repository::read_bool(statement, 4);
  auto has_redirect = repository::read_bool(statement, 5);
  auto target = repository::read_optional_text(statement, 6);
  auto normalized = repository::read_text(statement, 7);
  if (!dictionary_id) return std::unexpected(dictionary_id.error());
  if (!ordinal) return std::unexpected(ordinal.error());
  if (!title) return std::unexpected(title.error());
  if (!headword) return std::unexpected(headword.error());
  if (!has_content) return std::unexpected(has_content.error());
  if (!has_redirect) return std::unexpected(has_redirect.error());
  if (!target) return std::unexpected(target.error());
  if (!normalized) return std::unexpected(normalized.error());
  if (!*headword || (*has_redirect && !*target) || *ordinal < 0) {
    return std::unexpected(db::Error{SQLITE_MISMATCH, "dictionary text exceeds limit"});
  }
  row.dictionary_id = std::move(*dictionary_id);
  row.ordinal = *ordinal;
  row.title = std::move(*title);
  row.headword = std::move(**headword);
  row.has_content = *has_content;
  if (*has_redirect) row.redirect_target = std::move(*target);
  row.normalized_headword = std::move(*normalized);
  return row;
}

// Builds the entries of one look-up call under its shared budgets.
class EntryBuilder {
 public:
  EntryBuilder(db::Connection& db, std::string query) : db_(db), query_(std::move(query)) {}

  // A row with a body becomes one entry.
  Status add_body(const PageRow& row, std::vector<std::string> chain) {
    auto content = read_content(row.dictionary_id, row.ordinal);
    if (!content) return fail(content.error());
    auto note = user_note(row.normalized_headword);
    if (!note) return fail(note.error());
    DictionaryEntry entry;
    entry.dictionary_id = row.dictionary_id;
    entry.ordinal = static_cast<uint64_t>(row.ordinal);
    entry.dictionary_title = row.title;
    entry.query = query_;
    entry.headword = row.headword;
    entry.content = std::move(*content);
    entry.redirect_chain = std::move(chain);
    entry.user_note = std::move(*note);
    uint64_t size = 128 + entry.dictionary_id.size() + entry.query.size() + entry.headword.size() +
                    entry.content.size() + entry.dictionary_title.value_or("").size() +
                    entry.user_note.value_or("").size();
    for (const auto& link : entry.redirect_chain) size += link.size();
    response_bytes_ += size;
    if (entries_.size() + 1 > kMaximumResponseEntries || response_bytes_ > kMaximumResponseBytes) {
      return fail(repository::lookup_limit_error("词典查询响应超过安全上限"));
    }
    entries_.push_back(std::move(entry));
    return {};
  }

  // Follows the redirect of `row` within its dictionary.
  Status add_redirect(const PageRow& row) {
    std::set<std::string> visited = {row.normalized_headword};
    return follow(*row.redirect_target, row, visited, 1, {row.headword});
  }

  std::vector<DictionaryEntry> take() && { return std::move(entries_); }

 private:
  Status follow(const std::string& target, const PageRow& from, std::set<std::string>& visited,
                int depth, std::vector<std::string> chain) {
    const std::string normalized = text::normalize_text(target);
    if (visited.contains(normalized) || depth > kMaximumRedirectDepth) return {};
    if (!reads_made_.insert(from.dictionary_id + '\0' + normalized).second) return {};
    if (reads_made_.size() > kMaximumRedirectReads) {
      return fail(repository::lookup_limit_error("词典重定向查询次数超过安全上限"));
    }
    chain.push_back(target);
    std::vector<PageRow> rows;
    {  // the lease ends before the rows are followed, so nested reads reuse the statement
      auto statement = db_.prepared(redirect_sql());
      statement.bind(1, repository::kTitleCap)
          .bind(2, repository::kHeadwordCap)
          .bind(3, repository::kHeadwordCap)
          .bind(4, from.dictionary_id)
          .bind(5, normalized)
          .bind(6, kMaximumRedirectRows + 1);
      while (true) {
        auto row = statement.step();
        if (!row) return fail(store_error("读取重定向结果失败"));
        if (!*row) break;
        auto parsed = read_page_row(statement);
        if (!parsed) return fail(store_error("读取重定向结果失败"));
        if (static_cast<int64_t>(rows.size()) >= kMaximumRedirectRows) {
          return fail(repository::lookup_limit_error("同一重定向目标的词典条目过多"));
        }
        rows.push_back(std::move(*parsed));
      }
    }
    const bool any_body =
        std::any_of(rows.begin(), rows.end(), [](const PageRow& r) { return r.has_content; });
    if (any_body) {
      for (const auto& target_row : rows) {
        if (!target_row.has_content) continue;
        if (auto added = add_body(target_row, chain); !added) return added;
      }
      return {};
    }
    visited.insert(normalized);
    for (const auto& target_row : rows) {
      if (!target_row.redirect_target) continue;
      auto followed = follow(*target_row.redirect_target, target_row, visited, depth + 1, chain);
      if (!followed) return followed;
    }
    return {};
  }

  Result<std::string> read_content(const std::string& dictionary_id, int64_t ordinal) {
    auto statement = db_.prepared(
        "SELECT length(content), CASE WHEN length(content) <= ?3 THEN content END, "
        "CASE WHEN length(CAST(content_codec AS BLOB)) <= ?4 THEN content_codec END "
        "FROM korvale_catalog_entries WHERE dictionary_id = ?1 AND ordinal = ?2 AND content IS "
        "NOT NULL");
    auto row = read_single_row(statement, dictionary_id, ordinal, repository::kContentCap,
                               repository::kCodecCap);
    if (!row || !*row) return fail(store_error("词典正文读取不完整"));
    auto length = repository::read_int64(statement, 0);
    if (!length || *length < 0) return fail(store_error("词典正文长度无效"));
    if (*length > repository::kContentCap) return fail(store_error("单条词典正文超过安全读取上限"));
    auto content = repository::read_optional_bytes(statement, 1);
    auto codec = repository::read_optional_text(statement, 2);
    if (!content || !*content || !codec || !*codec) return fail(store_error("词典正文读取不完整"));
    return repository::decode_content(**content, **codec);
  }

  // The learner's note on a word; a store without learning tables simply has none.
  Result<std::optional<std::string>> user_note(const std::string& normalized_headword) {
    if (const auto cached = notes_.find(normalized_headword); cached != notes_.end()) {
      return cached->second;
    }
    auto statement = db_.prepared(
        "SELECT user_note FROM learning_items WHERE semantic_key = ?1 AND state <> 'ARCHIVED' "
        "AND user_note IS NOT NULL AND length(trim(user_note)) > 0 LIMIT 1");
    auto row = read_single_row(statement,
                               learning::identity::semantic_key("WORD", normalized_headword, "en"));
    std::optional<std::string> note;
    if (!row) {
      const auto& message = row.error().message;
      if (message.find("no such table: learning_items") == std::string::npos &&
          message.find("no such column:") == std::string::npos) {
        return fail(store_error("读取学习笔记失败"));
      }
    } else if (*row) {
      auto text = repository::read_optional_text(statement, 0);
      if (!text) return fail(store_error("读取学习笔记失败"));
      if (*text && !korvale::text::trim(**text).empty()) note = std::move(*text);
    }
    notes_.emplace(normalized_headword, note);
    return note;
  }

 private:
  db::Connection& db_;
  std::string query_;
  std::vector<DictionaryEntry> entries_;
  uint64_t response_bytes_ = 0;
  std::unordered_set<std::string> reads_made_;
  std::unordered_map<std::string, std::optional<std::string>> notes_;
};

// Turns the kept rows of a page into entries: when any row has a body, redirect rows are not
// followed.
Result<std::vector<DictionaryEntry>> build_entries(db::Connection& db, const std::string& query,
                                                   const std::vector<PageRow>& rows) {
  EntryBuilder builder(db, query);
  const bool any_body =
      std::any_of(rows.begin(), rows.end(), [](const PageRow& r) { return r.has_content; });
  for (const auto& row : rows) {
    if (row.has_content) {
      if (auto added = builder.add_body(row, {}); !added) return fail(added.error());
    } else if (!any_body && row.redirect_target) {
      if (auto added = builder.add_redirect(row); !added) return fail(added.error());
    }
  }
  return std::move(builder).take();
}

struct PageQuery {
  const char* read_failure;     // a row cannot be read
  const char* prepare_failure;  // the statement cannot be prepared
  const char* run_failure;      // it cannot start
};

// Runs a page statement whose parameters are already bound and reads up to page size + 1 rows.
Result<std::vector<PageRow>> read_page(db::Statement& statement, uint32_t page_size,
                                       const PageQuery& messages) {
  if (!statement.prepared()) return fail(store_error(messages.prepare_failure));
  std::vector<PageRow> rows;
  rows.reserve(page_size + 1);
  bool started = false;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(store_error(started ? messages.read_failure : messages.run_failure));
    started = true;
    if (!*row) break;
    auto parsed = read_page_row(statement);
    if (!parsed) return fail(store_error(messages.read_failure));
    rows.push_back(std::move(*parsed));
  }
  return rows;
}

// Where the rows of a look-up page come from and in which order; a grouped scope binds the group
// id as ?4.
struct LookupScope {
  const char* from_where;
  const char* order_by;
  const char* entries;  // the entries the absent-word probe reads
  bool grouped = false;
};

constexpr LookupScope kCatalogueScope{
    "FROM korvale_catalog_entries e JOIN korvale_catalog_dictionaries d ON d.id = "
    "e.dictionary_id",
    "d.sort_order, d.imported_at_ms DESC, d.id", "korvale_catalog_entries", false};
constexpr LookupScope kGroupScope{
    "FROM dictionary_entries e JOIN dictionaries d ON d.id = e.dictionary_id "
    "JOIN dictionary_group_members m ON m.dictionary_id = d.id AND m.group_id = ?4 "
    "JOIN dictionary_groups g ON g.id = m.group_id",
    "CASE WHEN d.id = g.overview_dictionary_id THEN 0 ELSE 1 END, m.sort_order",
    "dictionary_entries", true};

// A query has itself and at most one hyphenated form per prefix.
constexpr size_t kMaximumForms = 23;

// The statements of a scope for one number of forms: the forms fill parameters from `first_form`
// on, followed by the normalised query, the row limit (page size + 1) and the offset; the probe
// binds the forms alone, from ?1.
struct LookupStatements {
  std::string page;
  std::string probe;
};

LookupStatements lookup_statements(const LookupScope& scope, size_t forms) {
  const size_t first_form = scope.grouped ? 5 : 4;
  const size_t query_parameter = first_form + forms;
  LookupStatements texts;
  texts.page = std::string(kPageColumns) + scope.from_where + " WHERE e.normalized_headword IN (" +
               placeholders(first_form, forms) + ") AND d.is_enabled = 1 ORDER BY " +
               scope.order_by + ", e.normalized_headword <> ?" + std::to_string(query_parameter) +
               ", e.redirect_target IS NOT NULL, e.ordinal LIMIT ?" +
               std::to_string(query_parameter + 1) + " OFFSET ?" +
               std::to_string(query_parameter + 2);
  texts.probe = std::string("SELECT EXISTS(SELECT 1 FROM ") + scope.entries +
                " WHERE normalized_headword IN (" + placeholders(1, forms) + "))";
  return texts;
}

// The texts are built once per scope and number of forms, so a look-up builds no SQL and finds
// its statements in the connection's cache.
const LookupStatements& cached_lookup_statements(const LookupScope& scope, size_t forms) {
  using Table = std::array<LookupStatements, kMaximumForms + 1>;
  const auto build = [](const LookupScope& of) {
    Table table;
    for (size_t count = 1; count <= kMaximumForms; ++count)
      table[count] = lookup_statements(of, count);
    return table;
  };
  static const Table catalogue = build(kCatalogueScope);
  static const Table group = build(kGroupScope);
  return (scope.grouped ? group : catalogue)[forms];
}

// Whether any entry of the scope's dictionaries has one of the forms: one probe of the headword
// index per form.
Result<bool> any_entry_has(db::Connection& db, const std::string& probe_sql,
                           const std::vector<std::string>& forms, const PageQuery& messages) {
  auto probe = db.prepared(probe_sql);
  if (!probe.prepared()) return fail(store_error(messages.prepare_failure));
  for (size_t i = 0; i < forms.size(); ++i) probe.bind(static_cast<int>(i + 1), forms[i]);
  auto row = probe.step();
  if (!row || !*row) return fail(store_error(messages.run_failure));
  return probe.column_int64(0) != 0;
}

// The entries of one look-up page and whether more rows follow.
struct LookupPage {
  std::vector<DictionaryEntry> entries;
  bool more = false;
};

Result<LookupPage> run_lookup_page(db::Connection& db, const LookupScope& scope,
                                   std::optional<std::string_view> group_id,
                                   const std::string& normalized, uint32_t page_size,
                                   uint64_t offset, const PageQuery& messages,
                                   const std::string& query) {
  const auto forms = repository::group_lookup_forms(normalized);
  std::optional<LookupStatements> uncommon;  // more forms than any query of today has
  if (forms.size() > kMaximumForms) uncommon = lookup_statements(scope, forms.size());
  const LookupStatements& texts =
      uncommon ? *uncommon : cached_lookup_statements(scope, forms.size());
  // An absent word is answered from the headword index before any page, content or note work.
  auto present = any_entry_has(db, texts.probe, forms, messages);
  if (!present) return fail(present.error());
  if (!*present) return LookupPage{};

  const size_t first_form = scope.grouped ? 5 : 4;
  const size_t query_parameter = first_form + forms.size();
  auto statement = db.prepared(texts.page);
  statement.bind(1, repository::kTitleCap)
      .bind(2, repository::kHeadwordCap)
      .bind(3, repository::kHeadwordCap);
  if (group_id) statement.bind(4, *group_id);
  for (size_t i = 0; i < forms.size(); ++i)
    statement.bind(static_cast<int>(first_form + i), forms[i]);
  statement.bind(static_cast<int>(query_parameter), normalized)
      .bind(static_cast<int>(query_parameter + 1), static_cast<int64_t>(page_size) + 1)
      .bind(static_cast<int>(query_parameter + 2), std::min(offset, kMaximumOffset));
  auto rows = read_page(statement, page_size, messages);
  if (!rows) return fail(rows.error());
  LookupPage page;
  page.more = rows->size() > page_size;
  if (page.more) rows->resize(page_size);
  auto entries = build_entries(db, query, *rows);
  if (!entries) return fail(entries.error());
  page.entries = std::move(*entries);
  return page;
}

}  // namespace

Result<repository::CataloguePage> repository::begin_catalogue_page(
    DictionaryDatabase& database, const DictionaryLookupRequest& request) {
  auto normalized = repository::validate_lookup_query(request.query);
  if (!normalized) return fail(normalized.error());
  auto offset = repository::decode_offset_cursor(request.cursor);
  if (!offset) return fail(offset.error());
  if (auto checked = check_catalogue_not_empty(database); !checked) return fail(checked.error());
  return CataloguePage{std::move(*normalized), repository::clamp_page_size(request.page_size),
                       *offset};
}

Result<DictionaryLookupResult> repository::lookup_dictionary(
    DictionaryDatabase& database, const DictionaryLookupRequest& request) {
  ReadSnapshot snapshot(database.connection);
  auto page = begin_catalogue_page(database, request);
  if (!page) return fail(page.error());
  auto rows = run_lookup_page(
      database.connection, kCatalogueScope, std::nullopt, page->normalized_query, page->page_size,
      page->offset, {"读取词典查询结果失败", "读取词典查询结果失败", "读取词典查询结果失败"},
      request.query);
  if (!rows) return fail(rows.error());
  DictionaryLookupResult result{request.query, std::move(rows->entries), std::nullopt};
  if (rows->more) {
    auto next = repository::next_offset(page->offset, page->page_size, "分页游标超出支持范围");
    if (!next) return fail(next.error());
    result.next_cursor = repository::encode_offset_cursor(*next);
  }
  return result;
}

Result<DictionaryLookupResult> repository::lookup_dictionary_group(
    DictionaryDatabase& database, const DictionaryGroupLookupRequest& request) {
  ReadSnapshot snapshot(database.connection);
  auto normalized = repository::validate_group_query(request.group_id, request.query, "查询");
  if (!normalized) return fail(normalized.error());
  if (auto scope = check_group_lookup_scope(database, request.group_id); !scope)
    return fail(scope.error());
  const auto scope =
      codec::group_scope(codec::GroupCursorMode::Lookup, request.group_id, *normalized);
  auto offset = codec::decode_group_cursor(request.cursor, scope);
  if (!offset) return fail(offset.error());
  const uint32_t page_size = repository::clamp_page_size(request.page_size);
  auto rows = run_lookup_page(
      database.connection, kGroupScope, request.group_id, *normalized, page_size, *offset,
      {"读取词典分组查询结果失败", "准备词典分组查询失败", "执行词典分组查询失败"}, request.query);
  if (!rows) return fail(rows.error());
  DictionaryLookupResult result{request.query, std::move(rows->entries), std::nullopt};
  if (rows->more) {
    auto next = codec::next_group_offset(*offset, page_size);
    if (!next) return fail(next.error());
    auto cursor = codec::encode_group_cursor(scope, *next);
    if (!cursor) return fail(cursor.error());
    result.next_cursor = std::move(*cursor);
  }
  return result;
}

}  // namespace korvale::dictionary
