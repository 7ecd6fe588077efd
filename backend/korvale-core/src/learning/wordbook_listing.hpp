// The wordbook-facing reads of the active wordbook: finding the item of a typed text, ensuring a
// word list exists as items, keyset-paged entry and word-text listings, the state counts, and the
// search cursor of the learning item listing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/batch_import.hpp"
#include "learning/views.hpp"

namespace korvale::learning {
struct CoreDatabase;
}  // namespace korvale::learning

namespace korvale::learning::repository {

struct WordbookEntry {
  std::string id;
  std::string surface;
  uint64_t revision = 0;
  std::string normalizedSurface;  // only feeds the next cursor
};

struct WordbookEntryPage {
  std::vector<WordbookEntry> entries;
  std::optional<std::string> nextCursor;
};

struct CollectedWordTextPage {
  std::vector<std::string> texts;
  std::optional<std::string> nextCursor;
};

struct LearningItemStateCounts {
  uint64_t learning = 0;
  uint64_t known = 0;
  uint64_t unlearned = 0;
  uint64_t suspended = 0;
  uint64_t archived = 0;
  bool operator==(const LearningItemStateCounts&) const = default;
};

Result<std::optional<LearningItemView>> find_wordbook_item(db::Connection& connection,
                                                           std::string_view wordbook_id,
                                                           std::string_view text);
Result<LearningItemImportBatchReport> ensure_wordbook_words(db::Connection& connection,
                                                            std::string_view wordbook_id,
                                                            std::span<const std::string> words,
                                                            int64_t now_ms);
Result<WordbookEntryPage> list_wordbook_entries(db::Connection& connection,
                                                std::string_view wordbook_id,
                                                std::string_view query, uint32_t page_size,
                                                const std::optional<std::string>& cursor);
Result<CollectedWordTextPage> list_collected_word_texts(db::Connection& connection,
                                                        std::string_view wordbook_id,
                                                        uint32_t page_size,
                                                        const std::optional<std::string>& cursor);
// Counts of the active wordbook from the connection's projections.
Result<LearningItemStateCounts> get_state_counts(db::Connection& connection);

// The commands as the workspace runs them, on the active wordbook of the database.
Result<std::optional<LearningItemView>> find_wordbook_item(CoreDatabase& database,
                                                           std::string_view text);
Result<LearningItemImportBatchReport> ensure_wordbook_words(CoreDatabase& database,
                                                            std::span<const std::string> words,
                                                            int64_t now_ms);
Result<WordbookEntryPage> list_wordbook_entries(CoreDatabase& database, std::string_view query,
                                                uint32_t page_size,
                                                const std::optional<std::string>& cursor);
Result<CollectedWordTextPage> list_collected_word_texts(CoreDatabase& database, uint32_t page_size,
                                                        const std::optional<std::string>& cursor);
Result<LearningItemStateCounts> get_state_counts(CoreDatabase& database);

// What a learning item search cursor binds the next page to.
struct ItemSearchScope {
  std::string_view wordbook_id;
  std::string_view search;  // trimmed and lower-cased; empty for no search
  std::optional<std::string_view> state;
  bool include_archived = false;
};
// "<updatedAtMs>:<id>" without a search, else the JSON array of the scope and that position.
Result<std::string> encode_item_search_cursor(const ItemSearchScope& scope, int64_t updated_at_ms,
                                              std::string_view item_id);
// The position of a search cursor that belongs to `scope`.
Result<std::pair<int64_t, std::string>> parse_item_search_cursor(std::string_view cursor,
                                                                 const ItemSearchScope& scope);

}  // namespace korvale::learning::repository
