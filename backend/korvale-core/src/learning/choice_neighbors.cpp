#include "learning/choice_neighbors.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace korvale::learning::repository {
namespace {

constexpr std::string_view kIneligibleItems =
    "SELECT id FROM learning_items WHERE state = 'ARCHIVED' OR user_meaning IS NULL "
    "OR trim(user_meaning) = ''";

// Every candidate with an index over them and a look-up by id.
class CandidatePool {
 public:
  explicit CandidatePool(std::vector<ChoiceCandidate> candidates)
      : candidates_(std::move(candidates)), index_(candidates_) {
    by_id_.reserve(candidates_.size());
    for (const auto& c : candidates_) by_id_.emplace(c.id, &c);
  }
  CandidatePool(const CandidatePool&) = delete;
  CandidatePool& operator=(const CandidatePool&) = delete;

  static Result<std::unique_ptr<CandidatePool>> load(db::Connection& connection) {
    auto candidates = load_choice_candidates(connection);
    if (!candidates) return fail(std::move(candidates.error()));
    return std::make_unique<CandidatePool>(std::move(*candidates));
  }

  const std::vector<ChoiceCandidate>& all() const { return candidates_; }
  const ChoiceCandidate* find(std::string_view id) const {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }
  std::vector<GeneratedChoiceNeighbor> generate(const ChoiceCandidate& owner) const {
    return generate_choice_neighbors(owner, index_.related(owner));
  }
  std::vector<const ChoiceCandidate*> related(const ChoiceCandidate& owner) const {
    return index_.related(owner);
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<ChoiceCandidate> candidates_;
  ChoiceCandidateIndex index_;
  std::unordered_map<std::string_view, const ChoiceCandidate*, Hash, std::equal_to<>> by_id_;
};

Status delete_owner_rows(db::Connection& connection, std::string_view owner_id,
                         const char* message) {
  auto stmt =
      connection.prepared("DELETE FROM learning_item_choice_neighbors WHERE learning_item_id = ?1");
  stmt.bind(1, owner_id);
  if (!stmt.execute()) return fail(CoreError::database_operation(message));
  return {};
}

Status rewrite_owner(db::Connection& connection, std::string_view owner_id,
                     std::span<const GeneratedChoiceNeighbor> neighbors, int64_t generated_at_ms,
                     const char* delete_message) {
  if (auto deleted = delete_owner_rows(connection, owner_id, delete_message); !deleted) {
    return deleted;
  }
  return insert_choice_neighbors(connection, owner_id, neighbors, generated_at_ms);
}

// The stored rows of one owner in read order, as generated entries (rank and time dropped).
// `word_list_only` reads just the WORD_LIST part, for the incremental comparison.
Result<std::vector<GeneratedChoiceNeighbor>> read_stored(db::Connection& connection,
                                                         std::string_view owner_id,
                                                         bool word_list_only) {
  auto stmt = connection.prepared(
      "SELECT source, relation, neighbor_item_id, word, label, score "
      "FROM learning_item_choice_neighbors WHERE learning_item_id = ?1 "
      "AND (?2 = 0 OR source = 'WORD_LIST') "
      "ORDER BY CASE source WHEN 'WORD_LIST' THEN 0 ELSE 1 END, "
      "CASE relation WHEN 'SEMANTIC' THEN 0 ELSE 1 END, rank");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备增量学习选项查询失败"));
  stmt.bind(1, owner_id).bind(2, word_list_only);
  std::vector<GeneratedChoiceNeighbor> rows;
  while (true) {
    auto row = stmt.step();
    if (!row) {
      return fail(CoreError::database_operation(rows.empty() ? "查询增量学习选项失败"
                                                             : "读取增量学习选项失败"));
    }
    if (!*row) break;
    auto source = parse_enum<ChoiceNeighborSource>(stmt.column_text(0));
    auto relation = parse_enum<ChoiceNeighborRelation>(stmt.column_text(1));
    const int64_t score = stmt.column_int64(5);
    if (!source || !relation || score < INT32_MIN || score > INT32_MAX) {
      return fail(CoreError::database_operation("读取增量学习选项失败"));
    }
    rows.push_back({std::string(stmt.column_text(3)), std::string(stmt.column_text(4)),
                    stmt.column_optional_text(2), static_cast<int32_t>(score), *source, *relation});
  }
  return rows;
}

std::vector<GeneratedChoiceNeighbor> word_list_part(std::vector<GeneratedChoiceNeighbor> list) {
  std::erase_if(list, [](const GeneratedChoiceNeighbor& n) {
    return n.source != ChoiceNeighborSource::WordList;
  });
  return list;
}

// Same entries regardless of order (rank is not compared).
bool same_entries(const std::vector<GeneratedChoiceNeighbor>& generated,
                  const std::vector<GeneratedChoiceNeighbor>& stored) {
  if (generated.size() != stored.size()) return false;
  return std::all_of(generated.begin(), generated.end(), [&](const GeneratedChoiceNeighbor& n) {
    return std::find(stored.begin(), stored.end(), n) != stored.end();
  });
}

Result<bool> any_refresh_marker(db::Connection& connection) {
  auto stmt =
      connection.prepared("SELECT EXISTS (SELECT 1 FROM learning_item_choice_neighbor_refresh)");
  auto row = stmt.step();
  if (!row || !*row) return fail(CoreError::database_operation("检查学习选项待刷新项失败"));
  return stmt.column_int64(0) != 0;
}

}  // namespace

Result<std::vector<ChoiceCandidate>> load_choice_candidates(db::Connection& connection) {
  auto stmt = connection.prepared(
      "SELECT id, surface, user_meaning FROM learning_items "
      "WHERE state <> 'ARCHIVED' AND trim(surface) <> '' AND user_meaning IS NOT NULL "
      "AND trim(user_meaning) <> '' ORDER BY updated_at_ms DESC, id ASC");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备学习选项候选查询失败"));
  std::vector<ChoiceCandidate> candidates;
  while (true) {
    auto row = stmt.step();
    if (!row) {
      return fail(CoreError::database_operation(candidates.empty() ? "查询学习选项候选失败"
                                                                   : "读取学习选项候选失败"));
    }
    if (!*row) break;
    auto candidate = make_choice_candidate(std::string(stmt.column_text(0)), stmt.column_text(1),
                                           stmt.column_text(2));
    candidate.order = static_cast<uint32_t>(candidates.size());
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

Status insert_choice_neighbors(db::Connection& connection, std::string_view owner_id,
                               std::span<const GeneratedChoiceNeighbor> neighbors,
                               int64_t generated_at_ms) {
  std::map<std::pair<ChoiceNeighborSource, ChoiceNeighborRelation>, uint32_t> ranks;
  for (const auto& n : neighbors) {
    const uint32_t rank = ranks[{n.source, n.relation}]++;
    auto stmt = connection.prepared(
        "INSERT INTO learning_item_choice_neighbors (learning_item_id, source, relation, rank, "
        "neighbor_item_id, word, label, score, generated_at_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    stmt.bind(1, owner_id)
        .bind(2, to_text(n.source))
        .bind(3, to_text(n.relation))
        .bind(4, rank)
        .bind(5, n.neighbor_item_id)
        .bind(6, n.word)
        .bind(7, n.label)
        .bind(8, n.score)
        .bind(9, generated_at_ms);
    if (!stmt.execute()) return fail(CoreError::database_operation("写入学习选项候选缓存失败"));
  }
  return {};
}

Status delete_choice_neighbors_of_item(db::Connection& connection, std::string_view item_id) {
  return delete_owner_rows(connection, item_id, "清理学习选项候选缓存失败");
}

Status clear_choice_neighbors(db::Connection& connection, int64_t generated_at_ms) {
  if (!connection.prepared("DELETE FROM learning_item_choice_neighbors").execute()) {
    return fail(CoreError::database_operation("清理学习选项候选缓存失败"));
  }
  auto pool = CandidatePool::load(connection);
  if (!pool) return fail(std::move(pool.error()));
  for (const auto& owner : (*pool)->all()) {
    const auto neighbors = (*pool)->generate(owner);
    if (auto inserted = insert_choice_neighbors(connection, owner.id, neighbors, generated_at_ms);
        !inserted) {
      return inserted;
    }
  }
  if (!connection.prepared("DELETE FROM learning_item_choice_neighbor_refresh").execute()) {
    return fail(CoreError::database_operation("清理学习选项刷新标记失败"));
  }
  return {};
}

Status refresh_choice_neighbors(db::Connection& connection, int64_t generated_at_ms) {
  static const std::string kCleanNeighbors =
      "DELETE FROM learning_item_choice_neighbors WHERE learning_item_id IN (" +
      std::string(kIneligibleItems) + ") OR neighbor_item_id IN (" + std::string(kIneligibleItems) +
      ")";
  static const std::string kCleanMarkers =
      "DELETE FROM learning_item_choice_neighbor_refresh WHERE learning_item_id IN (" +
      std::string(kIneligibleItems) + ")";
  if (!connection.prepared(kCleanNeighbors).execute() ||
      !connection.prepared(kCleanMarkers).execute()) {
    return fail(CoreError::database_operation("清理失效学习选项失败"));
  }
  auto mark = connection.prepared(
      "INSERT INTO learning_item_choice_neighbor_refresh (learning_item_id, generated_at_ms) "
      "SELECT id, ?1 FROM learning_items WHERE state <> 'ARCHIVED' AND trim(surface) <> '' "
      "AND user_meaning IS NOT NULL AND trim(user_meaning) <> '' "
      "ON CONFLICT (learning_item_id) DO UPDATE SET generated_at_ms = excluded.generated_at_ms");
  mark.bind(1, generated_at_ms);
  if (!mark.execute()) return fail(CoreError::database_operation("标记学习选项刷新失败"));
  return {};
}

Status update_choice_neighbors_incremental(db::Connection& connection, std::string_view item_id,
                                           int64_t generated_at_ms) {
  auto pending = any_refresh_marker(connection);
  if (!pending) return fail(std::move(pending.error()));
  if (*pending) return refresh_choice_neighbors(connection, generated_at_ms);

  auto loaded = CandidatePool::load(connection);
  if (!loaded) return fail(std::move(loaded.error()));
  const CandidatePool& pool = **loaded;
  const ChoiceCandidate* changed = pool.find(item_id);
  if (!changed) return {};
  for (const auto* other : pool.related(*changed)) {
    if (other != changed && other->form_key == changed->form_key) {
      return clear_choice_neighbors(connection, generated_at_ms);
    }
  }
  // Lists of candidates sharing nothing with the changed item cannot change: it never qualifies
  // for them. The others are judged on their stored neighbours plus the changed item.
  for (const ChoiceCandidate* owner : pool.related(*changed)) {
    if (owner == changed) continue;
    auto stored = read_stored(connection, owner->id, true);
    if (!stored) return fail(std::move(stored.error()));
    std::vector<const ChoiceCandidate*> reduced;
    for (const auto& row : *stored) {
      const ChoiceCandidate* neighbor =
          row.neighbor_item_id ? pool.find(*row.neighbor_item_id) : nullptr;
      if (neighbor && std::find(reduced.begin(), reduced.end(), neighbor) == reduced.end()) {
        reduced.push_back(neighbor);
      }
    }
    reduced.push_back(changed);
    auto generated = generate_choice_neighbors(*owner, reduced);
    if (same_entries(word_list_part(generated), *stored)) continue;
    if (auto written = rewrite_owner(connection, owner->id, generated, generated_at_ms,
                                     "更新增量学习选项失败");
        !written) {
      return written;
    }
  }
  return rewrite_owner(connection, changed->id, pool.generate(*changed), generated_at_ms,
                       "更新增量学习选项失败");
}

Status rebuild_choice_neighbors_around(db::Connection& connection, std::string_view item_id,
                                       int64_t generated_at_ms) {
  auto pending = any_refresh_marker(connection);
  if (!pending) return fail(std::move(pending.error()));
  if (*pending) return clear_choice_neighbors(connection, generated_at_ms);

  auto loaded = CandidatePool::load(connection);
  if (!loaded) return fail(std::move(loaded.error()));
  const CandidatePool& pool = **loaded;

  // The owners a full rebuild could change: the item, every owner that lists it, and every
  // candidate the item may now qualify for.
  std::vector<std::string> owners{std::string(item_id)};
  {
    auto stmt = connection.prepared(
        "SELECT DISTINCT learning_item_id FROM learning_item_choice_neighbors "
        "WHERE neighbor_item_id = ?1");
    if (!stmt.prepared()) return fail(CoreError::database_operation("准备增量学习选项查询失败"));
    stmt.bind(1, item_id);
    while (true) {
      auto row = stmt.step();
      if (!row) return fail(CoreError::database_operation("读取增量学习选项失败"));
      if (!*row) break;
      owners.emplace_back(stmt.column_text(0));
    }
  }
  if (const ChoiceCandidate* changed = pool.find(item_id)) {
    for (const auto* other : pool.related(*changed)) owners.push_back(other->id);
  }
  std::sort(owners.begin() + 1, owners.end());
  owners.erase(std::unique(owners.begin() + 1, owners.end()), owners.end());

  for (const auto& owner_id : owners) {
    const ChoiceCandidate* owner = pool.find(owner_id);
    std::vector<GeneratedChoiceNeighbor> generated;
    if (owner) generated = pool.generate(*owner);
    auto stored = read_stored(connection, owner_id, false);
    if (!stored) return fail(std::move(stored.error()));
    if (generated == *stored) continue;
    if (auto written = rewrite_owner(connection, owner_id, generated, generated_at_ms,
                                     "清理学习选项候选缓存失败");
        !written) {
      return written;
    }
  }
  return {};
}

Result<std::vector<ChoiceNeighborView>> complete_choice_neighbor_refresh(db::Connection& connection,
                                                                         std::string_view item_id) {
  std::optional<int64_t> marker_time;
  {
    auto stmt = connection.prepared(
        "SELECT generated_at_ms FROM learning_item_choice_neighbor_refresh "
        "WHERE learning_item_id = ?1");
    stmt.bind(1, item_id);
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("读取学习选项刷新标记失败"));
    if (*row) marker_time = stmt.column_int64(0);
  }

  if (marker_time) {
    std::optional<db::Transaction> own;
    if (!connection.in_transaction()) {
      auto begun = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
      if (!begun) return fail(CoreError::database_operation("开始学习选项刷新失败"));
      own.emplace(std::move(*begun));
    }
    auto pool = CandidatePool::load(connection);
    if (!pool) return fail(std::move(pool.error()));
    if (!delete_owner_rows(connection, item_id, "清理待刷新学习选项失败")) {
      return fail(CoreError::database_operation("清理待刷新学习选项失败"));
    }
    if (const ChoiceCandidate* owner = (*pool)->find(item_id)) {
      auto inserted =
          insert_choice_neighbors(connection, item_id, (*pool)->generate(*owner), *marker_time);
      if (!inserted) return fail(std::move(inserted.error()));
    }
    auto unmark = connection.prepared(
        "DELETE FROM learning_item_choice_neighbor_refresh WHERE learning_item_id = ?1");
    unmark.bind(1, item_id);
    if (!unmark.execute()) return fail(CoreError::database_operation("完成学习选项刷新失败"));
    if (own && !own->commit()) return fail(CoreError::database_operation("提交学习选项刷新失败"));
  }

  auto stmt = connection.prepared(
      "SELECT word, label, relation, source, rank, score FROM learning_item_choice_neighbors "
      "WHERE learning_item_id = ?1 "
      "ORDER BY CASE source WHEN 'WORD_LIST' THEN 0 ELSE 1 END, "
      "CASE relation WHEN 'SEMANTIC' THEN 0 ELSE 1 END, rank");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备学习选项候选缓存查询失败"));
  stmt.bind(1, item_id);
  std::vector<ChoiceNeighborView> views;
  while (true) {
    auto row = stmt.step();
    if (!row) {
      return fail(CoreError::database_operation(views.empty() ? "查询学习选项候选缓存失败"
                                                              : "读取学习选项候选缓存失败"));
    }
    if (!*row) break;
    auto relation = parse_enum<ChoiceNeighborRelation>(stmt.column_text(2));
    auto source = parse_enum<ChoiceNeighborSource>(stmt.column_text(3));
    const int64_t rank = stmt.column_int64(4);
    const int64_t score = stmt.column_int64(5);
    if (!relation || !source || rank < 0 || rank > UINT32_MAX || score < INT32_MIN ||
        score > INT32_MAX) {
      return fail(CoreError::database_operation("读取学习选项候选缓存失败"));
    }
    views.push_back({std::string(stmt.column_text(0)), std::string(stmt.column_text(1)), *relation,
                     *source, static_cast<uint32_t>(rank), static_cast<int32_t>(score)});
  }
  return views;
}

}  // namespace korvale::learning::repository
