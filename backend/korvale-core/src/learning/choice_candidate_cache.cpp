#include "learning/choice_candidate_cache.hpp"

#include <algorithm>
#include <unordered_map>

namespace korvale::learning::repository {
namespace {

constexpr const char* kClientDataName = "korvale_choice_candidate_cache";
constexpr const char* kMessage = "准备学习选项候选查询失败";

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

struct Version {
  ChoiceCandidate candidate;
  int64_t updated_at_ms = 0;
};

class Cache {
 public:
  std::optional<int64_t> data_version;

  // Records the item as it now is; an ineligible item is no candidate.
  void note(std::string_view id, std::string_view state, std::string_view surface,
            std::optional<std::string_view> meaning, int64_t updated_at_ms) {
    std::optional<uint32_t> position;
    if (state != "ARCHIVED" && !blank_for_sql(surface) && meaning && !blank_for_sql(*meaning)) {
      position = add(make_choice_candidate(std::string(id), surface, *meaning), updated_at_ms);
    }
    auto it = current_.find(std::string(id));
    const std::optional<uint32_t> previous =
        it == current_.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    if (in_transaction_) undo_.emplace_back(std::string(id), previous);
    set_current(std::string(id), position);
  }

  void begin_if_needed(bool in_transaction) { in_transaction_ = in_transaction; }
  // Set when the cache was filled from the table inside a transaction: it then holds that
  // transaction's rows, which a rollback cannot take back one by one.
  bool filled_in_transaction = false;

  void committed() {
    undo_.clear();
    in_transaction_ = false;
    filled_in_transaction = false;
  }
  void rolled_back() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) set_current(it->first, it->second);
    undo_.clear();
    in_transaction_ = false;
    if (filled_in_transaction) data_version.reset();
    filled_in_transaction = false;
  }

  void clear() {
    versions_.clear();
    live_.clear();
    current_.clear();
    undo_.clear();
    by_ideograph_.clear();
    by_bigram_.clear();
    by_form_key_.clear();
    by_leading_pair_.clear();
    seen_.clear();
    shared_.clear();
  }

  // Versions superseded by later notes pile up; start afresh when they outnumber the live ones.
  bool wasteful() const { return versions_.size() > 2 * current_.size() + 4096; }

  const Version* find(std::string_view id) const {
    auto it = current_.find(std::string(id));
    return it == current_.end() ? nullptr : &versions_[it->second];
  }

  // Current versions that share the owner's form key, or could qualify as its neighbours: those
  // sharing an ideograph, the leading pair or two bigrams are scored, the rest never qualify.
  std::vector<const Version*> related(const ChoiceCandidate& owner) {
    std::vector<const Version*> out;
    if (seen_.size() < versions_.size()) {
      seen_.resize(versions_.size(), 0);
      shared_.resize(versions_.size(), 0);
    }
    if (++stamp_ == 0) {
      std::fill(seen_.begin(), seen_.end(), 0);
      stamp_ = 1;
    }
    constexpr uint8_t kDone = UINT8_MAX;
    auto visit = [&](uint32_t position) -> uint8_t& {
      if (seen_[position] != stamp_) {
        seen_[position] = stamp_;
        shared_[position] = 0;
      }
      return shared_[position];
    };
    auto decide = [&](uint32_t position, bool always) {
      uint8_t& mark = visit(position);
      if (mark == kDone || !live_[position]) return;
      mark = kDone;
      const ChoiceCandidate& c = versions_[position].candidate;
      if (!always && c.id != owner.id) {
        auto semantic = semantic_choice_score_of(owner, c);
        if (!(semantic && *semantic >= kSemanticQualifies) &&
            form_choice_score_of(owner, c) < kFormQualifies) {
          return;
        }
      }
      out.push_back(&versions_[position]);
    };
    auto each = [&](const auto& map, const auto& key, auto&& action) {
      auto it = map.find(key);
      if (it == map.end()) return;
      for (uint32_t position : it->second) action(position);
    };
    // The same form key always counts: the incremental update looks for it.
    each(by_form_key_, owner.form_key, [&](uint32_t p) { decide(p, true); });
    for (char32_t ideograph : owner.ideographs) {
      each(by_ideograph_, ideograph, [&](uint32_t p) { decide(p, false); });
    }
    if (owner.form_key.size() >= 2) {
      each(by_leading_pair_, owner.form_key.substr(0, 2), [&](uint32_t p) { decide(p, false); });
    }
    for (uint16_t bigram : owner.bigrams) {
      each(by_bigram_, bigram, [&](uint32_t p) {
        uint8_t& mark = visit(p);
        if (mark != kDone && ++mark == 2) {
          mark = 0;
          decide(p, false);
        }
      });
    }
    if (const Version* self = find(owner.id);
        self && std::find(out.begin(), out.end(), self) == out.end()) {
      out.push_back(self);
    }
    return out;
  }

 private:
  uint32_t add(ChoiceCandidate candidate, int64_t updated_at_ms) {
    const auto position = static_cast<uint32_t>(versions_.size());
    versions_.push_back({std::move(candidate), updated_at_ms});
    live_.push_back(false);
    const ChoiceCandidate& c = versions_.back().candidate;
    for (char32_t ideograph : c.ideographs) by_ideograph_[ideograph].push_back(position);
    for (uint16_t bigram : c.bigrams) by_bigram_[bigram].push_back(position);
    by_form_key_[c.form_key].push_back(position);
    if (c.form_key.size() >= 2) by_leading_pair_[c.form_key.substr(0, 2)].push_back(position);
    return position;
  }

  void set_current(const std::string& id, std::optional<uint32_t> position) {
    auto it = current_.find(id);
    if (it != current_.end()) {
      live_[it->second] = false;
      if (!position) current_.erase(it);
    }
    if (position) {
      current_[id] = *position;
      live_[*position] = true;
    }
  }

  bool is_current(uint32_t position) const { return live_[position]; }

  std::vector<Version> versions_;
  std::vector<bool> live_;  // per version: whether it is its item's current state
  std::unordered_map<std::string, uint32_t> current_;
  std::vector<std::pair<std::string, std::optional<uint32_t>>> undo_;
  bool in_transaction_ = false;
  std::unordered_map<char32_t, std::vector<uint32_t>> by_ideograph_;
  std::unordered_map<uint16_t, std::vector<uint32_t>> by_bigram_;
  std::unordered_map<std::string, std::vector<uint32_t>> by_form_key_;
  std::unordered_map<std::string, std::vector<uint32_t>> by_leading_pair_;
  std::vector<uint32_t> seen_;   // stamp of the call that last visited a version
  std::vector<uint8_t> shared_;  // bigrams shared in that call, or done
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
  if (id && state && surface) {
    cache->begin_if_needed(sqlite3_get_autocommit(sqlite3_context_db_handle(context)) == 0);
    cache->note(*id, *state, *surface, text_of(values[3]), sqlite3_value_int64(values[4]));
  }
  sqlite3_result_null(context);
}

int on_commit(void* cache) {
  static_cast<Cache*>(cache)->committed();
  return 0;  // let the commit proceed
}
void on_rollback(void* cache) {
  static_cast<Cache*>(cache)->rolled_back();
}

// The connection's cache, created with its function, hooks and triggers on first use.
Result<Cache*> connection_cache(db::Connection& connection) {
  sqlite3* raw = connection.raw();
  if (auto* cache = static_cast<Cache*>(sqlite3_get_clientdata(raw, kClientDataName))) return cache;
  auto* cache = new Cache();
  // The connection owns the cache from here on and deletes it when it closes.
  if (sqlite3_set_clientdata(raw, kClientDataName, cache,
                             [](void* p) { delete static_cast<Cache*>(p); }) != SQLITE_OK) {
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
  return cache;
}

// The cache, rebuilt from the table when another connection has committed since it was filled.
Result<Cache*> fresh_cache(db::Connection& connection) {
  auto cache = connection_cache(connection);
  if (!cache) return cache;
  int64_t data_version = 0;
  {
    auto stmt = connection.prepared("PRAGMA data_version");
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation(kMessage));
    data_version = stmt.column_int64(0);
  }
  Cache& c = **cache;
  if (c.data_version == data_version && !c.wasteful()) return cache;
  c.clear();
  c.data_version.reset();
  c.begin_if_needed(false);  // filling reads what the connection sees; nothing to undo
  auto stmt = connection.prepared(
      "SELECT id, state, surface, user_meaning, updated_at_ms FROM learning_items");
  while (true) {
    auto row = stmt.step();
    if (!row) {
      c.clear();
      return fail(CoreError::database_operation(kMessage));
    }
    if (!*row) break;
    c.note(stmt.column_text(0), stmt.column_text(1), stmt.column_text(2),
           stmt.is_null(3) ? std::nullopt : std::optional<std::string_view>(stmt.column_text(3)),
           stmt.column_int64(4));
  }
  c.data_version = data_version;
  c.filled_in_transaction = connection.in_transaction();
  return cache;
}

std::vector<ChoiceCandidate> in_candidate_order(std::vector<const Version*> versions) {
  std::sort(versions.begin(), versions.end(), [](const Version* l, const Version* r) {
    if (l->updated_at_ms != r->updated_at_ms) return l->updated_at_ms > r->updated_at_ms;
    return l->candidate.id < r->candidate.id;
  });
  std::vector<ChoiceCandidate> out;
  out.reserve(versions.size());
  for (const Version* v : versions) {
    out.push_back(v->candidate);
    out.back().order = static_cast<uint32_t>(out.size() - 1);
  }
  return out;
}

}  // namespace

Result<std::optional<ChoiceCandidate>> cached_candidate(db::Connection& connection,
                                                        std::string_view item_id) {
  auto cache = fresh_cache(connection);
  if (!cache) return fail(std::move(cache.error()));
  const Version* version = (*cache)->find(item_id);
  if (!version) return std::optional<ChoiceCandidate>();
  return std::optional<ChoiceCandidate>(version->candidate);
}

Result<std::vector<ChoiceCandidate>> cached_candidates(db::Connection& connection,
                                                       const std::vector<std::string>& ids) {
  auto cache = fresh_cache(connection);
  if (!cache) return fail(std::move(cache.error()));
  std::vector<const Version*> versions;
  for (const auto& id : ids) {
    const Version* version = (*cache)->find(id);
    if (version && std::find(versions.begin(), versions.end(), version) == versions.end()) {
      versions.push_back(version);
    }
  }
  return in_candidate_order(std::move(versions));
}

Result<std::vector<ChoiceCandidate>> related_candidates(db::Connection& connection,
                                                        const ChoiceCandidate& owner) {
  auto cache = fresh_cache(connection);
  if (!cache) return fail(std::move(cache.error()));
  return in_candidate_order((*cache)->related(owner));
}

}  // namespace korvale::learning::repository
