#include "learning/choice_candidate_cache.hpp"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "text/unicode.hpp"

namespace korvale::learning::repository {
namespace {

constexpr const char* kClientDataName = "korvale_choice_candidate_cache";

constexpr std::string_view kTriggers = R"sql(
CREATE TEMP TRIGGER IF NOT EXISTS choice_cache_after_insert AFTER INSERT ON main.learning_items
BEGIN
  SELECT korvale_choice_note(NEW.id, NEW.state, NEW.surface, NEW.user_meaning);
END;
CREATE TEMP TRIGGER IF NOT EXISTS choice_cache_after_update
AFTER UPDATE OF state, surface, user_meaning ON main.learning_items
BEGIN
  SELECT korvale_choice_note(NEW.id, NEW.state, NEW.surface, NEW.user_meaning);
END;
)sql";

// SQL trim() removes blanks only, as the candidate query's eligibility does.
bool blank_for_sql(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

class Cache {
 public:
  std::optional<int64_t> data_version;

  void note(std::string_view id, std::string_view state, std::string_view surface,
            std::optional<std::string_view> meaning) {
    if (state == "ARCHIVED" || blank_for_sql(surface) || !meaning || blank_for_sql(*meaning))
      return;
    const auto position = static_cast<uint32_t>(versions_.size());
    versions_.push_back(make_choice_candidate(std::string(id), surface, *meaning));
    const ChoiceCandidate& c = versions_.back();
    for (char32_t ideograph : c.ideographs) by_ideograph_[ideograph].push_back(position);
    for (uint16_t bigram : c.bigrams) by_bigram_[bigram].push_back(position);
    by_form_key_[c.form_key].push_back(position);
    if (c.form_key.size() >= 2) by_leading_pair_[c.form_key.substr(0, 2)].push_back(position);
  }

  void clear() {
    versions_.clear();
    by_ideograph_.clear();
    by_bigram_.clear();
    by_form_key_.clear();
    by_leading_pair_.clear();
  }

  std::vector<std::string> related(const ChoiceCandidate& owner) {
    touched_.clear();
    if (seen_.size() < versions_.size()) seen_.resize(versions_.size(), 0);
    if (++stamp_ == 0) {
      std::fill(seen_.begin(), seen_.end(), 0);
      stamp_ = 1;
    }
    auto touch = [&](const std::vector<uint32_t>* postings) {
      if (!postings) return;
      for (uint32_t position : *postings) {
        if (seen_[position] == stamp_) continue;
        seen_[position] = stamp_;
        touched_.push_back(position);
      }
    };
    std::unordered_set<std::string> ids;
    // The same form key always counts; it is what the incremental update looks for.
    if (auto it = by_form_key_.find(owner.form_key); it != by_form_key_.end()) {
      for (uint32_t position : it->second) ids.insert(versions_[position].id);
    }
    for (char32_t ideograph : owner.ideographs) touch(find(by_ideograph_, ideograph));
    // A form neighbour shares its first two characters or at least two bigrams.
    if (owner.form_key.size() >= 2) touch(find(by_leading_pair_, owner.form_key.substr(0, 2)));
    for (uint16_t bigram : owner.bigrams) touch(find(by_bigram_, bigram));
    for (uint32_t position : touched_) {
      const ChoiceCandidate& c = versions_[position];
      auto semantic = semantic_choice_score_of(owner, c);
      if ((semantic && *semantic >= kSemanticQualifies) ||
          form_choice_score_of(owner, c) >= kFormQualifies) {
        ids.insert(c.id);
      }
    }
    ids.erase(owner.id);
    return {ids.begin(), ids.end()};
  }

 private:
  template <class Map, class Key>
  static const std::vector<uint32_t>* find(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }

  std::vector<ChoiceCandidate> versions_;
  std::unordered_map<char32_t, std::vector<uint32_t>> by_ideograph_;
  std::unordered_map<uint16_t, std::vector<uint32_t>> by_bigram_;
  std::unordered_map<std::string, std::vector<uint32_t>> by_form_key_;
  std::unordered_map<std::string, std::vector<uint32_t>> by_leading_pair_;
  std::vector<uint32_t> seen_;
  std::vector<uint32_t> touched_;
  uint32_t stamp_ = 0;
};

std::optional<std::string_view> text_of(sqlite3_value* value) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return std::string_view(bytes ? bytes : "", static_cast<size_t>(sqlite3_value_bytes(value)));
}

void note_function(sqlite3_context* context, int, sqlite3_value** values) {
  auto* cache = static_cast<Cache*>(sqlite3_user_data(context));
  const auto id = text_of(values[0]);
  const auto state = text_of(values[1]);
  const auto surface = text_of(values[2]);
  if (id && state && surface) cache->note(*id, *state, *surface, text_of(values[3]));
  sqlite3_result_null(context);
}

// The connection's cache, created with its function and triggers on first use.
Result<Cache*> connection_cache(db::Connection& connection, const char* message) {
  sqlite3* raw = connection.raw();
  if (auto* cache = static_cast<Cache*>(sqlite3_get_clientdata(raw, kClientDataName))) return cache;
  auto* cache = new Cache();
  // The connection owns the cache from here on and deletes it when it closes.
  if (sqlite3_set_clientdata(raw, kClientDataName, cache,
                             [](void* p) { delete static_cast<Cache*>(p); }) != SQLITE_OK) {
    delete cache;
    return fail(CoreError::database_operation(message));
  }
  if (sqlite3_create_function_v2(raw, "korvale_choice_note", 4, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                 cache, note_function, nullptr, nullptr, nullptr) != SQLITE_OK ||
      !connection.exec(kTriggers)) {
    sqlite3_set_clientdata(raw, kClientDataName, nullptr, nullptr);
    return fail(CoreError::database_operation(message));
  }
  return cache;
}

}  // namespace

Result<std::vector<std::string>> related_choice_item_ids(db::Connection& connection,
                                                         const ChoiceCandidate& owner,
                                                         const char* message) {
  auto cache = connection_cache(connection, message);
  if (!cache) return fail(std::move(cache.error()));
  int64_t data_version = 0;
  {
    auto stmt = connection.prepared("PRAGMA data_version");
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation(message));
    data_version = stmt.column_int64(0);
  }
  if ((*cache)->data_version != data_version) {
    (*cache)->clear();
    auto stmt = connection.prepared("SELECT id, state, surface, user_meaning FROM learning_items");
    while (true) {
      auto row = stmt.step();
      if (!row) {
        (*cache)->clear();
        (*cache)->data_version.reset();
        return fail(CoreError::database_operation(message));
      }
      if (!*row) break;
      (*cache)->note(
          stmt.column_text(0), stmt.column_text(1), stmt.column_text(2),
          stmt.is_null(3) ? std::nullopt : std::optional<std::string_view>(stmt.column_text(3)));
    }
    (*cache)->data_version = data_version;
  }
  return (*cache)->related(owner);
}

}  // namespace korvale::learning::repository
