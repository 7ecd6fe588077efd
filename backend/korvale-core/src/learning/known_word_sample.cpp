#include "learning/known_word_sample.hpp"

#include <utility>

#include "text/unicode.hpp"

namespace korvale::learning::known_word_sample {

namespace {

constexpr int kWindowCount = 32;
constexpr int kWindowRows = 4;
constexpr int kTopUpRows = 400;
constexpr size_t kMaxKeyBytes = 80;

// The partial index holds exactly the rows sampled here; INDEXED BY keeps every query on it.
constexpr std::string_view kLowestRowidSql =
    "SELECT rowid FROM learning_items INDEXED BY learning_items_known_sampling "
    "WHERE wordbook_id = ?1 AND state = 'KNOWN' AND kind IN ('WORD','PHRASE') "
    "ORDER BY rowid ASC LIMIT 1";
constexpr std::string_view kHighestRowidSql =
    "SELECT rowid FROM learning_items INDEXED BY learning_items_known_sampling "
    "WHERE wordbook_id = ?1 AND state = 'KNOWN' AND kind IN ('WORD','PHRASE') "
    "ORDER BY rowid DESC LIMIT 1";
constexpr std::string_view kWindowSql =
    "SELECT rowid, surface FROM learning_items INDEXED BY learning_items_known_sampling "
    "WHERE wordbook_id = ?1 AND state = 'KNOWN' AND kind IN ('WORD','PHRASE') AND rowid >= ?2 "
    "ORDER BY rowid LIMIT ?3";

CoreError store_error(const char* message) {
  return CoreError::database_operation(message);
}

// Runs one window and files its surfaces.
Status read_window(db::Connection& connection, std::string_view wordbook_id, int64_t start,
                   int limit, const char* run_message, const char* row_message, SampleLists& lists,
                   const std::unordered_set<std::string>& excluded_keys) {
  auto statement = connection.prepared(kWindowSql);
  if (!statement.prepared()) return fail(store_error("准备随机选词失败"));
  statement.bind(1, wordbook_id).bind(2, start).bind(3, limit);
  bool first = true;
  while (true) {
    const auto row = statement.step();
    // A failure on the first step is the query's; later ones are failures to read a row.
    if (!row) return fail(store_error(first ? run_message : row_message));
    if (!*row) return {};
    first = false;
    if (statement.column_type(1) != SQLITE_TEXT) return fail(store_error(row_message));
    accept_word(lists, excluded_keys, statement.column_text(1));
  }
}

void shuffle(std::vector<std::string>& list, Xorshift& random) {
  for (size_t i = list.size(); i-- > 1;) {
    const size_t j = static_cast<size_t>(random.next() % (i + 1));
    std::swap(list[i], list[j]);
  }
}

}  // namespace

std::string normalized_key(std::string_view text) {
  return text::to_lower_per_code_point(text::trim(text));
}

bool is_acceptable_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  for (const char c : key) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && c != ' ' && c != '\'' && c != '-') return false;
  }
  return true;
}

void accept_word(SampleLists& lists, const std::unordered_set<std::string>& excluded_keys,
                 std::string_view surface) {
  auto key = normalized_key(surface);
  if (!is_acceptable_key(key)) return;
  const bool excluded = excluded_keys.contains(key);
  if (!lists.seen_keys.insert(std::move(key)).second) return;
  (excluded ? lists.fallback : lists.primary).emplace_back(surface);
}

Result<std::optional<int64_t>> read_rowid_range(db::Connection& connection,
                                                std::string_view wordbook_id, Direction direction) {
  auto statement =
      connection.prepared(direction == Direction::Ascending ? kLowestRowidSql : kHighestRowidSql);
  statement.bind(1, wordbook_id);
  const auto row = statement.step();
  if (!row) return fail(store_error("读取已掌握词范围失败"));
  if (!*row) return std::optional<int64_t>();
  return std::optional<int64_t>(statement.column_int64(0));
}

Result<std::vector<std::string>> sample_known_words(db::Connection& connection,
                                                    std::string_view wordbook_id, uint32_t count,
                                                    uint64_t seed,
                                                    std::span<const std::string> excluded) {
  if (count == 0 || count > kMaxCount || excluded.size() > kMaxExcluded) {
    return fail(CoreError::invalid_field("sample", "选词数量必须在 1 到 40 之间"));
  }
  const auto lowest = read_rowid_range(connection, wordbook_id, Direction::Ascending);
  if (!lowest) return fail(lowest.error());
  const auto highest = read_rowid_range(connection, wordbook_id, Direction::Descending);
  if (!highest) return fail(highest.error());
  if (!*lowest || !*highest) return std::vector<std::string>();

  std::unordered_set<std::string> excluded_keys;
  for (const auto& text : excluded) excluded_keys.insert(normalized_key(text));

  Xorshift random(seed);
  SampleLists lists;
  // Unsigned wrap-around keeps the span and the window starts right for any pair of rowids; a
  // span of 0 stands for all 2^64 values.
  const uint64_t span = static_cast<uint64_t>(**highest) - static_cast<uint64_t>(**lowest) + 1;
  for (int window = 0; window < kWindowCount; ++window) {
    const uint64_t x = random.next();
    const uint64_t offset = span == 0 ? x : x % span;
    const auto start = static_cast<int64_t>(static_cast<uint64_t>(**lowest) + offset);
    if (auto status = read_window(connection, wordbook_id, start, kWindowRows, "随机选词失败",
                                  "读取随机单词失败", lists, excluded_keys);
        !status) {
      return fail(status.error());
    }
  }
  if (lists.primary.size() < count) {
    if (auto status = read_window(connection, wordbook_id, **lowest, kTopUpRows, "补足随机单词失败",
                                  "读取已掌握词失败", lists, excluded_keys);
        !status) {
      return fail(status.error());
    }
  }

  shuffle(lists.primary, random);
  shuffle(lists.fallback, random);
  auto result = std::move(lists.primary);
  for (auto& surface : lists.fallback) result.push_back(std::move(surface));
  if (result.size() > count) result.resize(count);
  return result;
}

}  // namespace korvale::learning::known_word_sample
