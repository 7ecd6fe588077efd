// Headword suggestions: the normalised headwords that begin with a prefix (or match a wildcard
// pattern), one suggestion per normalised headword in byte order, counted across the dictionaries
// searched. The user's dictionaries answer from the headword candidate cache when it covers the
// prefix, else from their entries; the built-in dictionary answers from its entries. The two
// ordered streams are merged here, so each page reads only as far as it needs.
#include <algorithm>
#include <limits>

#include "codec/page_cursor.hpp"
#include "dictionary/content/wildcard.hpp"
#include "dictionary/store/lookup_rules.hpp"
#include "dictionary/store/offset_cursor.hpp"
#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary {

using repository::store_error;

namespace {

constexpr size_t kMaximumWildcardCandidates = 4096;

struct Messages {
  const char* prepare;     // the suggestion statement cannot be prepared
  const char* run;         // it cannot start
  const char* read;        // a suggestion row cannot be read
  const char* read_cache;  // the candidate cache cannot be read
  const char* overflow;    // the next offset of a prefix page overflows
  const char* wildcard_overflow;
};

constexpr Messages kAllMessages = {"准备词头建议查询失败", "执行词头建议查询失败",
                                   "读取词头建议失败",     "读取词头候选缓存失败",
                                   "分页游标超出支持范围", "通配符分页游标超出支持范围"};
constexpr Messages kGroupMessages = {
    "准备词头建议查询失败",         "执行词头建议查询失败",
    "读取词典分组词头建议失败",     "读取词典分组词头候选缓存失败",
    "词典分组分页游标超出支持范围", "词典分组通配符分页游标超出支持范围"};

struct Candidate {
  std::string normalized;
  std::string headword;
  uint64_t dictionaries = 0;
  uint64_t entries = 0;
};

// The exclusive upper bound of the byte range of texts that begin with `prefix`; no valid UTF-8
// text reaches "\xF5".
std::string prefix_end(std::string_view prefix) {
  if (prefix.empty()) return "\xF5";
  std::string end(prefix);
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

// One ordered stream of grouped candidates from one statement.
class CandidateStream {
 public:
  CandidateStream(db::Statement statement, const Messages& messages)
      : statement_(std::move(statement)), messages_(messages) {}

  // The next candidate, or nullopt at the end.
  Result<std::optional<Candidate>> next() {
    if (done_) return std::optional<Candidate>();
    if (!statement_.prepared()) return fail(store_error(messages_.prepare));
    auto row = statement_.step();
    if (!row) return fail(store_error(started_ ? messages_.read_cache : messages_.run));
    started_ = true;
    if (!*row) {
      done_ = true;
      return std::optional<Candidate>();
    }
    auto normalized = repository::read_text(statement_, 0);
    auto headword = repository::read_text(statement_, 1);
    auto dictionaries = repository::read_int64(statement_, 2);
    auto entries = repository::read_int64(statement_, 3);
    if (!normalized || !headword || !dictionaries || !entries || *dictionaries < 0 ||
        *entries < 0) {
      return fail(store_error(messages_.read));
    }
    return std::optional<Candidate>(Candidate{std::move(*normalized), std::move(*headword),
                                              static_cast<uint64_t>(*dictionaries),
                                              static_cast<uint64_t>(*entries)});
  }

 private:
  db::Statement statement_;
  const Messages& messages_;
  bool started_ = false;
  bool done_ = false;
};

// Merges ordered streams into one, joining candidates of one normalised headword.
class MergedCandidates {
 public:
  explicit MergedCandidates(std::vector<CandidateStream> streams)
      : streams_(std::move(streams)), heads_(streams_.size()) {}

  Result<std::optional<Candidate>> next() {
    if (!primed_) {
      for (size_t i = 0; i < streams_.size(); ++i) {
        auto head = streams_[i].next();
        if (!head) return fail(head.error());
        heads_[i] = std::move(*head);
      }
      primed_ = true;
    }
    const std::string* smallest = nullptr;
    for (const auto& head : heads_) {
      if (head && (!smallest || head->normalized < *smallest)) smallest = &head->normalized;
    }
    if (!smallest) return std::nullopt;
    std::optional<Candidate> merged;
    const std::string key = *smallest;
    for (size_t i = 0; i < streams_.size(); ++i) {
      if (!heads_[i] || heads_[i]->normalized != key) continue;
      if (!merged) {
        merged = std::move(heads_[i]);
      } else {
        merged->headword = std::min(merged->headword, heads_[i]->headword);
        merged->dictionaries += heads_[i]->dictionaries;
        merged->entries += heads_[i]->entries;
      }
      auto head = streams_[i].next();
      if (!head) return fail(head.error());
      heads_[i] = std::move(*head);
    }
    return merged;
  }

 private:
  std::vector<CandidateStream> streams_;
  std::vector<std::optional<Candidate>> heads_;
  bool primed_ = false;
};

DictionaryHeadwordSuggestion to_suggestion(Candidate&& candidate) {
  return {std::move(candidate.headword), candidate.dictionaries, candidate.entries, std::nullopt};
}

// Reads a page from the merged candidates: `offset` matches skipped, up to page size + 1 kept.
// With a pattern, at most 4,096 candidates are examined.
Result<std::vector<DictionaryHeadwordSuggestion>> read_suggestions(
    MergedCandidates& candidates, uint64_t offset, uint32_t page_size,
    const wildcard::WildcardPattern* pattern) {
  std::vector<DictionaryHeadwordSuggestion> page;
  uint64_t skipped = 0;
  size_t examined = 0;
  while (page.size() <= page_size) {
    auto candidate = candidates.next();
    if (!candidate) return fail(candidate.error());
    if (!*candidate) break;
    if (pattern) {
      if (++examined > kMaximumWildcardCandidates) {
        return fail(
            CoreError::make(ErrorKind::InvalidArgument, "通配符查询范围过大，请增加字面前缀")
                .with_details({{"maximumCandidates", kMaximumWildcardCandidates},
                               {"reason", "WILDCARD_TOO_BROAD"}}));
      }
      if (!wildcard::matches(*pattern, (*candidate)->normalized)) continue;
    }
    if (skipped < offset) {
      ++skipped;
      continue;
    }
    page.push_back(to_suggestion(std::move(**candidate)));
  }
  return page;
}

// What a normalised query asks for: a prefix, and a pattern unless the query is a plain prefix
// (with or without a trailing run of stars).
struct SuggestionTarget {
  std::optional<wildcard::WildcardPattern> pattern;
  std::string prefix;
  std::string end;  // exclusive upper bound of the prefix's range
};

SuggestionTarget suggestion_target(const std::string& normalized) {
  SuggestionTarget target;
  target.prefix = normalized;
  if (wildcard::has_wildcard(normalized)) {
    auto pattern = wildcard::compile(normalized);
    target.prefix = pattern.prefix_only ? *pattern.prefix_only : pattern.literal_prefix;
    if (!pattern.prefix_only) target.pattern = std::move(pattern);
  }
  target.end = prefix_end(target.prefix);
  return target;
}

// Reads whether the candidate cache covers the target (the coverage statement's last parameter
// is the end of the prefix's range, NULL for a pattern without a prefix).
template <class... Scope>
Result<bool> cache_covers(db::Connection& db, const char* sql, const SuggestionTarget& target,
                          const char* failure, const Scope&... scope) {
  auto coverage = db.prepared(sql);
  auto row = target.pattern && target.prefix.empty()
                 ? repository::read_single_row(coverage, scope..., nullptr)
                 : repository::read_single_row(coverage, scope..., target.end);
  if (!row || !*row) return fail(store_error(failure));
  return coverage.column_int64(0) != 0;
}

// The page's suggestions, the extra one dropped; `more` tells whether it was there.
Result<std::vector<DictionaryHeadwordSuggestion>> read_page(std::vector<CandidateStream> streams,
                                                            const SuggestionTarget& target,
                                                            uint64_t offset, uint32_t page_size,
                                                            const Messages& messages, bool& more) {
  MergedCandidates candidates(std::move(streams));
  auto page =
      read_suggestions(candidates, offset, page_size, target.pattern ? &*target.pattern : nullptr);
  if (!page) return fail(page.error());
  more = page->size() > page_size;
  if (more) {
    page->resize(page_size);
    if (offset > std::numeric_limits<uint64_t>::max() - page_size) {
      return fail(CoreError::make(ErrorKind::InvalidArgument,
                                  target.pattern ? messages.wildcard_overflow : messages.overflow));
    }
  }
  return page;
}

}  // namespace

Result<DictionaryHeadwordSuggestionPage> repository::suggest_dictionary_headwords(
    DictionaryDatabase& database, const DictionaryHeadwordSuggestionRequest& request) {
  ReadSnapshot snapshot(database.connection);
  auto page = begin_catalogue_page(database, request);
  if (!page) return fail(page.error());
  const auto target = suggestion_target(page->normalized_query);
  auto from_cache = cache_covers(
      database.connection,
      "SELECT COALESCE(MIN(CASE WHEN d.entry_count = 0 OR s.is_complete = 1 OR (?1 IS NOT NULL "
      "AND s.last_normalized_headword IS NOT NULL AND s.last_normalized_headword >= ?1) THEN 1 "
      "ELSE 0 END), 1) FROM dictionaries d LEFT JOIN dictionary_headword_suggestion_state s ON "
      "s.dictionary_id = d.id WHERE d.is_enabled = 1",
      target, kAllMessages.read_cache);
  if (!from_cache) return fail(from_cache.error());
  std::vector<CandidateStream> streams;
  auto user = database.connection.prepared(
      *from_cache
          ? "SELECT s.normalized_headword, MIN(s.headword), COUNT(*), SUM(s.entry_count) FROM "
            "dictionary_headword_suggestions s JOIN dictionaries d ON d.id = s.dictionary_id "
            "WHERE s.normalized_headword >= ?1 AND s.normalized_headword < ?2 AND d.is_enabled = 1 "
            "AND d.id <> ?3 GROUP BY s.normalized_headword ORDER BY s.normalized_headword"
          : "SELECT e.normalized_headword, MIN(e.headword), COUNT(DISTINCT e.dictionary_id), "
            "COUNT(*) FROM dictionary_entries e JOIN dictionaries d ON d.id = e.dictionary_id "
            "WHERE e.normalized_headword >= ?1 AND e.normalized_headword < ?2 AND d.is_enabled = 1 "
            "AND d.id <> ?3 GROUP BY e.normalized_headword ORDER BY e.normalized_headword");
  user.bind(1, target.prefix)
      .bind(2, target.end)
      .bind(3, database.builtin ? database.builtin->dictionary_id : "");
  streams.emplace_back(std::move(user), kAllMessages);
  if (database.builtin) {
    auto builtin = database.connection.prepared(
        "SELECT normalized_headword, MIN(headword), 1, COUNT(*) FROM "
        "korvale_builtin.dictionary_entries WHERE normalized_headword >= ?1 AND "
        "normalized_headword < ?2 GROUP BY normalized_headword ORDER BY normalized_headword");
    builtin.bind(1, target.prefix).bind(2, target.end);
    streams.emplace_back(std::move(builtin), kAllMessages);
  }
  bool more = false;
  auto suggestions =
      read_page(std::move(streams), target, page->offset, page->page_size, kAllMessages, more);
  if (!suggestions) return fail(suggestions.error());
  DictionaryHeadwordSuggestionPage result{request.query, std::move(*suggestions), std::nullopt};
  if (more) result.next_cursor = repository::encode_offset_cursor(page->offset + page->page_size);
  return result;
}

Result<DictionaryHeadwordSuggestionPage> repository::suggest_dictionary_group_headwords(
    DictionaryDatabase& database, const DictionaryGroupHeadwordSuggestionRequest& request) {
  ReadSnapshot snapshot(database.connection);
  auto normalized = repository::validate_group_query(request.group_id, request.query, "查询");
  if (!normalized) return fail(normalized.error());
  if (auto scope = check_group_lookup_scope(database, request.group_id); !scope)
    return fail(scope.error());
  const auto target = suggestion_target(*normalized);
  const auto scope =
      codec::group_scope(target.pattern ? codec::GroupCursorMode::SuggestWildcard
                                        : codec::GroupCursorMode::SuggestPrefix,
                         request.group_id, target.pattern ? *normalized : target.prefix);
  auto offset = codec::decode_group_cursor(request.cursor, scope);
  if (!offset) return fail(offset.error());
  const uint32_t page_size = repository::clamp_page_size(request.page_size);
  auto from_cache = cache_covers(
      database.connection,
      "SELECT COALESCE(MIN(CASE WHEN d.entry_count = 0 OR s.is_complete = 1 OR (?2 IS NOT NULL "
      "AND s.last_normalized_headword IS NOT NULL AND s.last_normalized_headword >= ?2) THEN 1 "
      "ELSE 0 END), 1) FROM dictionary_group_members m JOIN dictionaries d ON d.id = "
      "m.dictionary_id LEFT JOIN dictionary_headword_suggestion_state s ON s.dictionary_id = "
      "d.id WHERE m.group_id = ?1 AND d.is_enabled = 1",
      target, kGroupMessages.read_cache, request.group_id);
  if (!from_cache) return fail(from_cache.error());
  auto statement = database.connection.prepared(
      *from_cache
          ? "SELECT s.normalized_headword, MIN(s.headword), COUNT(*), SUM(s.entry_count) FROM "
            "dictionary_headword_suggestions s JOIN dictionary_group_members m ON m.dictionary_id "
            "= s.dictionary_id AND m.group_id = ?3 JOIN dictionaries d ON d.id = s.dictionary_id "
            "WHERE s.normalized_headword >= ?1 AND s.normalized_headword < ?2 AND d.is_enabled = 1 "
            "GROUP BY s.normalized_headword ORDER BY s.normalized_headword"
          : "SELECT e.normalized_headword, MIN(e.headword), COUNT(DISTINCT e.dictionary_id), "
            "COUNT(*) FROM dictionary_entries e JOIN dictionary_group_members m ON "
            "m.dictionary_id = e.dictionary_id AND m.group_id = ?3 JOIN dictionaries d ON d.id = "
            "e.dictionary_id WHERE e.normalized_headword >= ?1 AND e.normalized_headword < ?2 AND "
            "d.is_enabled = 1 GROUP BY e.normalized_headword ORDER BY e.normalized_headword");
  statement.bind(1, target.prefix).bind(2, target.end).bind(3, request.group_id);
  std::vector<CandidateStream> streams;
  streams.emplace_back(std::move(statement), kGroupMessages);
  bool more = false;
  auto suggestions =
      read_page(std::move(streams), target, *offset, page_size, kGroupMessages, more);
  if (!suggestions) return fail(suggestions.error());
  DictionaryHeadwordSuggestionPage result{request.query, std::move(*suggestions), std::nullopt};
  if (more) {
    auto cursor = codec::encode_group_cursor(scope, *offset + page_size);
    if (!cursor) return fail(cursor.error());
    result.next_cursor = std::move(*cursor);
  }
  return result;
}

}  // namespace korvale::dictionary
