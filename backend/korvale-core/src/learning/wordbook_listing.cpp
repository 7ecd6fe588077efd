#include "learning/wordbook_listing.hpp"

#include <algorithm>
#include <unordered_set>

#include "ids/uuid.hpp"
#include "learning/core_database.hpp"
#include "learning/identity.hpp"
#include "learning/item_json.hpp"
#include "learning/item_view.hpp"
#include "text/unicode.hpp"

namespace korvale::learning::repository {
namespace {

constexpr size_t kMaxCursorBytes = 8192;

Status check_page_size(uint32_t page_size) {
  if (page_size < 1 || page_size > 100) {
    return fail(CoreError::invalid_field("pageSize", "分页大小必须在 1 到 100 之间"));
  }
  return {};
}

std::string_view kind_of_typed_text(std::string_view trimmed) {
  return trimmed.find(' ') != std::string_view::npos ? "PHRASE" : "WORD";
}

// A parsed JSON cursor, or nothing when the text is not JSON.
std::optional<nlohmann::json> parse_cursor_json(std::string_view cursor) {
  try {
    return nlohmann::json::parse(cursor);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Result<std::optional<LearningItemView>> find_wordbook_item(db::Connection& connection,
                                                           std::string_view wordbook_id,
                                                           std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return fail(CoreError::invalid_field("text", "内容不能为空"));
  if (trimmed.size() > 4096) return fail(CoreError::invalid_field("text", "内容超过允许长度"));
  const std::string key = identity::format_optional_part(
      identity::semantic_key(kind_of_typed_text(trimmed), normalize_text(text), "en"), wordbook_id);

  // Read in one snapshot and never committed: a neighbour refresh the load completes is undone.
  auto begun = db::Transaction::begin(connection, db::Transaction::Mode::Deferred);
  if (!begun) return fail(CoreError::database_operation("读取单词本词条失败"));
  std::string item_id;
  {
    auto stmt = connection.prepared(
        "SELECT id FROM learning_items WHERE semantic_key = ?1 "
        "ORDER BY state = 'ARCHIVED', updated_at_ms DESC, id ASC LIMIT 1");
    stmt.bind(1, key);
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("查找单词本词条失败"));
    if (!*row) return std::optional<LearningItemView>();
    item_id = stmt.column_text(0);
  }
  auto view = load_learning_item_view(connection, item_id);
  if (!view) return fail(std::move(view.error()));
  return std::optional<LearningItemView>(std::move(*view));
}

Result<LearningItemImportBatchReport> ensure_wordbook_words(db::Connection& connection,
                                                            std::string_view wordbook_id,
                                                            std::span<const std::string> words,
                                                            int64_t now_ms) {
  if (words.size() > 10'000 || now_ms < 0) {
    return fail(CoreError::invalid_field("wordbookWords", "单词本初始化参数无效"));
  }
  std::vector<ImportLearningItemRequest> items;
  std::unordered_set<std::string> seen;
  for (const auto& word : words) {
    const std::string_view trimmed = text::trim(word);
    ImportLearningItemRequest item;
    item.request.clientRequestId = next_uuid_v7_text();
    item.request.target = {trimmed.find(' ') != std::string_view::npos ? LearningItemKind::Phrase
                                                                       : LearningItemKind::Word,
                           std::string(trimmed), "en"};
    item.request.importance = 1;
    item.request.reviewKinds = {ReviewKind::Spelling};
    item.request.occurredAtMs = now_ms;
    if (auto s = parse_collect_request(item.request); !s) return fail(std::move(s.error()));
    const std::string identity_text = std::string(to_text(item.request.target.kind)) + '\n' +
                                      normalize_text(trimmed) + '\n' +
                                      identity::normalize_language_tag("en");
    if (!seen.insert(identity_text).second) continue;
    item.updatedAtMs = now_ms;
    items.push_back(std::move(item));
  }
  if (items.empty()) return LearningItemImportBatchReport{};
  return import_learning_items(connection, wordbook_id, items, true);
}

Result<WordbookEntryPage> list_wordbook_entries(db::Connection& connection,
                                                std::string_view wordbook_id,
                                                std::string_view query, uint32_t page_size,
                                                const std::optional<std::string>& cursor) {
  if (auto s = check_page_size(page_size); !s) return fail(std::move(s.error()));
  if (query.size() > 512) return fail(CoreError::invalid_field("query", "搜索内容过长"));
  const std::string search = normalize_text(query);
  std::string after_surface;
  std::string after_id;
  if (cursor) {
    std::optional<nlohmann::json> parsed;
    if (cursor->size() <= kMaxCursorBytes) parsed = parse_cursor_json(*cursor);
    const bool shaped = parsed && parsed->is_array() && parsed->size() == 4 &&
                        std::all_of(parsed->begin(), parsed->end(),
                                    [](const nlohmann::json& e) { return e.is_string(); });
    if (!shaped) return fail(CoreError::invalid_field("cursor", "分页游标无效"));
    if ((*parsed)[0].get<std::string>() != wordbook_id ||
        (*parsed)[1].get<std::string>() != search) {
      return fail(CoreError::invalid_field("cursor", "分页游标不属于当前搜索"));
    }
    after_surface = (*parsed)[2].get<std::string>();
    after_id = (*parsed)[3].get<std::string>();
    if (!ids::parse_uuid(after_id)) return fail(CoreError::invalid_field("cursor", "必须是 UUID"));
  }

  WordbookEntryPage page;
  auto stmt = connection.prepared(
      "SELECT id, surface, revision, normalized_surface FROM learning_items "
      "WHERE wordbook_id = ?1 AND kind IN ('WORD', 'PHRASE') AND state <> 'ARCHIVED' "
      "AND (normalized_surface, id) > (?2, ?3) AND instr(normalized_surface, ?4) > 0 "
      "ORDER BY normalized_surface, id LIMIT ?5");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备单词本分页查询失败"));
  stmt.bind(1, wordbook_id)
      .bind(2, after_surface)
      .bind(3, after_id)
      .bind(4, search)
      .bind(5, static_cast<int64_t>(page_size) + 1);
  while (true) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("读取单词本失败"));
    if (!*row) break;
    const int64_t revision = stmt.column_int64(2);
    if (revision < 0) return fail(CoreError::database_operation("读取单词本失败"));
    page.entries.push_back({std::string(stmt.column_text(0)), std::string(stmt.column_text(1)),
                            static_cast<uint64_t>(revision), std::string(stmt.column_text(3))});
  }
  if (page.entries.size() > page_size) {
    page.entries.resize(page_size);
    const auto& last = page.entries.back();
    page.nextCursor = json_text(
        nlohmann::json::array({std::string(wordbook_id), search, last.normalizedSurface, last.id}));
  }
  return page;
}

Result<CollectedWordTextPage> list_collected_word_texts(db::Connection& connection,
                                                        std::string_view wordbook_id,
                                                        uint32_t page_size,
                                                        const std::optional<std::string>& cursor) {
  if (auto s = check_page_size(page_size); !s) return fail(std::move(s.error()));
  if (cursor && !ids::parse_uuid(*cursor)) {
    return fail(CoreError::invalid_field("cursor", "必须是 UUID"));
  }
  auto stmt = connection.prepared(
      "SELECT id, surface FROM learning_items WHERE wordbook_id = ?1 AND id > ?2 "
      "AND kind IN ('WORD', 'PHRASE') AND state <> 'ARCHIVED' ORDER BY id LIMIT ?3");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备训练词条查询失败"));
  stmt.bind(1, wordbook_id)
      .bind(2, cursor.value_or(std::string()))
      .bind(3, static_cast<int64_t>(page_size) + 1);
  std::vector<std::pair<std::string, std::string>> rows;
  while (true) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("读取训练词条失败"));
    if (!*row) break;
    rows.emplace_back(stmt.column_text(0), stmt.column_text(1));
  }
  CollectedWordTextPage page;
  if (rows.size() > page_size) {
    rows.resize(page_size);
    page.nextCursor = rows.back().first;
  }
  for (auto& [id, surface] : rows) page.texts.push_back(std::move(surface));
  return page;
}

Result<LearningItemStateCounts> get_state_counts(db::Connection& connection) {
  auto stmt = connection.prepared(
      "SELECT learning, known, unlearned, suspended, archived FROM active_wordbook_state_counts "
      "WHERE singleton_id = 1");
  auto row = stmt.step();
  if (!row || !*row) return fail(CoreError::database_operation("汇总学习项状态失败"));
  static constexpr const char* kMessages[] = {"学习中数量无效", "已掌握数量无效", "未学数量无效",
                                              "已暂停数量无效", "已归档数量无效"};
  uint64_t counts[5];
  for (int i = 0; i < 5; ++i) {
    const int64_t value = stmt.column_int64(i);
    if (value < 0) return fail(CoreError::database_operation(kMessages[i]));
    counts[i] = static_cast<uint64_t>(value);
  }
  return LearningItemStateCounts{counts[0], counts[1], counts[2], counts[3], counts[4]};
}

Result<std::string> encode_item_search_cursor(const ItemSearchScope& scope, int64_t updated_at_ms,
                                              std::string_view item_id) {
  std::string position = std::to_string(updated_at_ms) + ":" + std::string(item_id);
  if (scope.search.empty()) return position;
  return json_text(nlohmann::json::array(
      {std::string(scope.wordbook_id), std::string(scope.search),
       scope.state ? nlohmann::json(std::string(*scope.state)) : nlohmann::json(nullptr),
       scope.include_archived, std::move(position)}));
}

Result<std::pair<int64_t, std::string>> parse_item_search_cursor(std::string_view cursor,
                                                                 const ItemSearchScope& scope) {
  std::optional<nlohmann::json> parsed;
  if (cursor.size() <= kMaxCursorBytes) parsed = parse_cursor_json(cursor);
  const bool shaped = parsed && parsed->is_array() && parsed->size() == 5 &&
                      (*parsed)[0].is_string() && (*parsed)[1].is_string() &&
                      ((*parsed)[2].is_string() || (*parsed)[2].is_null()) &&
                      (*parsed)[3].is_boolean() && (*parsed)[4].is_string();
  if (!shaped) return fail(CoreError::invalid_field("cursor", "分页游标无效"));
  const auto& j = *parsed;
  const bool same_state =
      j[2].is_null() ? !scope.state : scope.state && j[2].get<std::string>() == *scope.state;
  if (j[0].get<std::string>() != scope.wordbook_id || j[1].get<std::string>() != scope.search ||
      !same_state || j[3].get<bool>() != scope.include_archived) {
    return fail(CoreError::invalid_field("cursor", "分页游标不属于当前搜索"));
  }
  return parse_item_cursor(j[4].get<std::string>());
}

Result<std::optional<LearningItemView>> find_wordbook_item(CoreDatabase& database,
                                                           std::string_view text) {
  return find_wordbook_item(database.connection, database.wordbook_scope, text);
}

Result<LearningItemImportBatchReport> ensure_wordbook_words(CoreDatabase& database,
                                                            std::span<const std::string> words,
                                                            int64_t now_ms) {
  return ensure_wordbook_words(database.connection, database.wordbook_scope, words, now_ms);
}

Result<WordbookEntryPage> list_wordbook_entries(CoreDatabase& database, std::string_view query,
                                                uint32_t page_size,
                                                const std::optional<std::string>& cursor) {
  return list_wordbook_entries(database.connection, database.wordbook_scope, query, page_size,
                               cursor);
}

Result<CollectedWordTextPage> list_collected_word_texts(CoreDatabase& database, uint32_t page_size,
                                                        const std::optional<std::string>& cursor) {
  return list_collected_word_texts(database.connection, database.wordbook_scope, page_size, cursor);
}

Result<LearningItemStateCounts> get_state_counts(CoreDatabase& database) {
  return get_state_counts(database.connection);
}

}  // namespace korvale::learning::repository
