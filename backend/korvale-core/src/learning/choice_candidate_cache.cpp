#include "learning/choice_candidate_cache.hpp"

#include <cstring>

#include "text/unicode.hpp"

namespace korvale::learning::repository {
namespace {

constexpr const char* kClientDataName = "korvale_choice_candidate_cache";
constexpr const char* kMessage = "准备学习选项候选查询失败";
constexpr const char* kNeighborTable = "learning_item_choice_neighbors";
// Superseded slots are shed once they outnumber the live ones by this much.
constexpr size_t kSlack = 4096;

constexpr std::string_view kTriggers = R"sql(
CREATE TEMP TRIGGER IF NOT EXISTS choice_cache_after_insert AFTER INSERT ON main.learning_items
BEGIN
  SELECT korvale_choice_note(NEW.id, NEW.state, NEW.surface, NEW.user_meaning, NEW.updated_at_ms);
END;
CREATE TEMP TRIGGER IF NOT EXISTS choice_cache_after_update
AFTER UPDATE OF state, surface, user_meaning, updated_at_ms ON main.learning_items
BEGIN
  SELECT korvale_choice_note(NEW.id, NEW.state, NEW.surface, NEW.user_meaning, NEW.updated_at_ms);
END;
CREATE TEMP TRIGGER IF NOT EXISTS choice_cache_after_delete AFTER DELETE ON main.learning_items
BEGIN
  SELECT korvale_choice_note(OLD.id, 'ARCHIVED', '', NULL, 0);
END;
)sql";

// SQL trim() removes blanks only, as the candidate query's eligibility does.
bool blank_for_sql(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

std::optional<std::string_view> text_of(sqlite3_value* value) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return std::string_view(bytes ? bytes : "", static_cast<size_t>(sqlite3_value_bytes(value)));
}

void note_function(sqlite3_context* context, int, sqlite3_value** values) {
  auto* cache = static_cast<ChoiceCandidateCache*>(sqlite3_user_data(context));
  const auto id = text_of(values[0]);
  const auto state = text_of(values[1]);
  const auto surface = text_of(values[2]);
  if (id && state && surface) {
    cache->note(*id, *state, *surface, text_of(values[3]), sqlite3_value_int64(values[4]));
  }
  sqlite3_result_null(context);
}

int on_commit(void* cache) {
  static_cast<ChoiceCandidateCache*>(cache)->committed();
  return 0;  // let the commit proceed
}
void on_rollback(void* cache) {
  static_cast<ChoiceCandidateCache*>(cache)->rolled_back();
}
void on_update(void* cache, int, const char*, const char* table, sqlite3_int64) {
  auto& stored = static_cast<ChoiceCandidateCache*>(cache)->stored();
  if (!stored.writing() && std::strcmp(table, kNeighborTable) == 0) stored.forget();
}

ChoiceCandidateCache* existing_cache(db::Connection& connection) {
  return static_cast<ChoiceCandidateCache*>(
      sqlite3_get_clientdata(connection.raw(), kClientDataName));
}

// The connection's cache, created with its function, hooks and triggers on first use.
Result<ChoiceCandidateCache*> connection_cache(db::Connection& connection) {
  if (auto* cache = existing_cache(connection)) return cache;
  sqlite3* raw = connection.raw();
  auto* cache = new ChoiceCandidateCache();
  // The connection owns the cache from here on and deletes it when it closes.
  if (sqlite3_set_clientdata(raw, kClientDataName, cache, [](void* p) {
        delete static_cast<ChoiceCandidateCache*>(p);
      }) != SQLITE_OK) {
    delete cache;
    return fail(CoreError::database_operation(kMessage));
  }
  if (sqlite3_create_function_v2(raw, "korvale_choice_note", 5, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                 cache, note_function, nullptr, nullptr, nullptr) != SQLITE_OK ||
      !connection.exec(kTriggers)) {
    sqlite3_set_clientdata(raw, kClientDataName, nullptr, nullptr);
    return fail(CoreError::database_operation(kMessage));
  }
  sqlite3_commit_hook(raw, on_commit, cache);
  sqlite3_rollback_hook(raw, on_rollback, cache);
  sqlite3_update_hook(raw, on_update, cache);
  return cache;
}

}  // namespace

const ChoiceCandidate* ChoiceCandidateCache::find(std::string_view item_id) const {
  auto it = current_.find(item_id);
  return it == current_.end() ? nullptr : &index_.at(it->second);
}

void ChoiceCandidateCache::note(std::string_view id, std::string_view state,
                                std::string_view surface, std::optional<std::string_view> meaning,
                                int64_t updated_at_ms) {
  const bool eligible =
      state != "ARCHIVED" && !blank_for_sql(surface) && meaning && !blank_for_sql(*meaning);
  auto it = current_.find(id);
  const std::optional<uint32_t> before =
      it == current_.end() ? std::nullopt : std::optional<uint32_t>(it->second);
  if (eligible && before) {
    // A touch changes only the update time, which orders ties: keep the candidate and its postings.
    ChoiceCandidate& c = index_.at(*before);
    if (c.surface == text::trim(surface) && c.meaning == text::trim(*meaning) &&
        c.form_key == choice_form_key(surface)) {
      if (c.updated_at_ms != updated_at_ms) {
        undo_.push_back({std::string(id), before, before, c.updated_at_ms});
        c.updated_at_ms = updated_at_ms;
      }
      return;
    }
  }
  std::optional<uint32_t> after;
  if (eligible) {
    after = index_.add(make_choice_candidate(std::string(id), surface, *meaning, updated_at_ms));
  }
  if (!before && !after) return;
  undo_.push_back({std::string(id), before, after, std::nullopt});
  set_current(std::string(id), after);
}

void ChoiceCandidateCache::set_current(const std::string& id, std::optional<uint32_t> slot) {
  auto it = current_.find(id);
  if (it != current_.end()) {
    index_.remove(it->second);
    if (!slot) current_.erase(it);
  }
  if (slot) {
    index_.restore(*slot);
    current_[id] = *slot;
  }
}

void ChoiceCandidateCache::committed() {
  undo_.clear();
  filled_in_transaction_ = false;
}

void ChoiceCandidateCache::rolled_back() {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    if (it->updated_at_ms) {
      index_.at(*it->before).updated_at_ms = *it->updated_at_ms;
    } else {
      set_current(it->id, it->before);
    }
  }
  undo_.clear();
  if (filled_in_transaction_) data_version_.reset();
  filled_in_transaction_ = false;
  stored_.forget();
}

void ChoiceCandidateCache::reset() {
  index_ = ChoiceCandidateIndex();
  current_.clear();
  undo_.clear();
  data_version_.reset();
  stored_.forget();
}

void ChoiceCandidateCache::compact() {
  ChoiceCandidateIndex live;
  for (auto& [id, slot] : current_) slot = live.add(std::move(index_.at(slot)));
  index_ = std::move(live);
}

Status ChoiceCandidateCache::refresh(db::Connection& connection) {
  int64_t data_version = 0;
  {
    auto stmt = connection.prepared("PRAGMA data_version");
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation(kMessage));
    data_version = stmt.column_int64(0);
  }
  if (data_version_ == data_version) {
    if (undo_.empty() && !connection.in_transaction() &&
        index_.slot_count() > 2 * index_.live_count() + kSlack) {
      compact();
    }
    return {};
  }
  reset();
  auto stmt = connection.prepared(
      "SELECT id, state, surface, user_meaning, updated_at_ms FROM learning_items");
  while (true) {
    auto row = stmt.step();
    if (!row) {
      reset();
      return fail(CoreError::database_operation(kMessage));
    }
    if (!*row) break;
    note(stmt.column_text(0), stmt.column_text(1), stmt.column_text(2),
         stmt.is_null(3) ? std::nullopt : std::optional<std::string_view>(stmt.column_text(3)),
         stmt.column_int64(4));
  }
  undo_.clear();  // the read saw what the connection sees; nothing to undo
  data_version_ = data_version;
  filled_in_transaction_ = connection.in_transaction();
  return {};
}

Result<ChoiceCandidateCache*> fresh_choice_cache(db::Connection& connection) {
  auto cache = connection_cache(connection);
  if (!cache) return cache;
  if (auto refreshed = (*cache)->refresh(connection); !refreshed) {
    return fail(std::move(refreshed.error()));
  }
  return cache;
}

void forget_stored_choice_lists(db::Connection& connection) {
  if (auto* cache = existing_cache(connection)) cache->stored().forget();
}

}  // namespace korvale::learning::repository
