#include "learning/choice_neighbors.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "codec/json_text.hpp"
#include "learning/choice_candidate_cache.hpp"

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

Result<std::vector<ChoiceCandidate>> load_candidates_by_id(db::Connection& connection,
                                                           const std::vector<std::string>& ids) {
  return cached_candidates(connection, ids);
}

Result<std::vector<ChoiceCandidate>> load_related_candidates(db::Connection& connection,
                                                             const ChoiceCandidate& owner) {
  return related_candidates(connection, owner);
}

Result<std::optional<ChoiceCandidate>> load_candidate(db::Connection& connection,
                                                      std::string_view item_id) {
  return cached_candidate(connection, item_id);
}

// Whether an entry of this score could enter the stored group of `relation`.
bool may_enter(const std::vector<GeneratedChoiceNeighbor>& stored, ChoiceNeighborRelation relation,
               std::optional<int32_t> score) {
  const int32_t threshold =
      relation == ChoiceNeighborRelation::Semantic ? kSemanticQualifies : kFormQualifies;
  if (!score || *score < threshold) return false;
  size_t count = 0;
  int32_t weakest = INT32_MAX;
  for (const auto& row : stored) {
    if (row.relation != relation) continue;
    ++count;
    weakest = std::min(weakest, row.score);
  }
  return count < 3 || *score >= weakest;
}

// The stored WORD_LIST rows of several owners in one query, by owner.
Result<std::unordered_map<std::string, std::vector<GeneratedChoiceNeighbor>>>
read_stored_word_lists(db::Connection& connection,
                       const std::vector<const ChoiceCandidate*>& owners) {
  std::unordered_map<std::string, std::vector<GeneratedChoiceNeighbor>> lists;
  if (owners.empty()) return lists;
  std::vector<std::string> ids;
  for (const auto* owner : owners) ids.push_back(owner->id);
  auto stmt = connection.prepared(
      // CROSS JOIN keeps the planner on the owners' keys instead of scanning every list.
      "SELECT n.learning_item_id, n.relation, n.neighbor_item_id, n.word, n.label, n.score "
      "FROM json_each(?1) j CROSS JOIN learning_item_choice_neighbors n "
      "ON n.learning_item_id = j.value WHERE n.source = 'WORD_LIST' "
      "ORDER BY n.learning_item_id, CASE n.relation WHEN 'SEMANTIC' THEN 0 ELSE 1 END, n.rank");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备增量学习选项查询失败"));
  stmt.bind(1, codec::write_json(ids));
  bool first = true;
  while (true) {
    auto row = stmt.step();
    if (!row) {
      return fail(
          CoreError::database_operation(first ? "查询增量学习选项失败" : "读取增量学习选项失败"));
    }
    first = false;
    if (!*row) break;
    auto relation = parse_enum<ChoiceNeighborRelation>(stmt.column_text(1));
    const int64_t score = stmt.column_int64(5);
    if (!relation || score < INT32_MIN || score > INT32_MAX) {
      return fail(CoreError::database_operation("读取增量学习选项失败"));
    }
    lists[std::string(stmt.column_text(0))].push_back(
        {std::string(stmt.column_text(3)), std::string(stmt.column_text(4)),
         stmt.column_optional_text(2), static_cast<int32_t>(score), ChoiceNeighborSource::WordList,
         *relation});
  }
  return lists;
}

// The owner's list against the candidates related to it.
Result<std::vector<GeneratedChoiceNeighbor>> generate_for(db::Connection& connection,
                                                          const ChoiceCandidate& owner) {
  auto related = load_related_candidates(connection, owner);
  if (!related) return fail(std::move(related.error()));
  return generate_choice_neighbors(owner, *related);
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

  auto changed = load_candidate(connection, item_id);
  if (!changed) return fail(std::move(changed.error()));
  if (!*changed) return {};
  auto related = load_related_candidates(connection, **changed);
  if (!related) return fail(std::move(related.error()));
  for (const auto& other : *related) {
    if (other.id != item_id && other.form_key == (*changed)->form_key) {
      return clear_choice_neighbors(connection, generated_at_ms);
    }
  }
  // An owner's list can change only when the changed item qualifies for it and scores at least
  // as well as the weakest stored neighbour of that group (or the group has room). Scores are
  // symmetric, so the changed item is scored as the owner's candidate.
  const ChoiceCandidate& item = **changed;
  std::vector<const ChoiceCandidate*> owners;
  std::vector<std::pair<std::optional<int32_t>, int32_t>> scores;  // semantic, form
  for (const auto& owner : *related) {
    if (owner.id == item_id) continue;
    auto semantic = semantic_choice_score_of(owner, item);
    const int32_t form = form_choice_score_of(owner, item);
    const bool qualifies = (semantic && *semantic >= kSemanticQualifies) || form >= kFormQualifies;
    if (!qualifies) continue;
    owners.push_back(&owner);
    scores.emplace_back(semantic, form);
  }
  auto stored_rows = read_stored_word_lists(connection, owners);
  if (!stored_rows) return fail(std::move(stored_rows.error()));
  for (size_t i = 0; i < owners.size(); ++i) {
    const ChoiceCandidate& owner = *owners[i];
    const auto& stored = (*stored_rows)[owner.id];
    if (!may_enter(stored, ChoiceNeighborRelation::Semantic, scores[i].first) &&
        !may_enter(stored, ChoiceNeighborRelation::Form, scores[i].second)) {
      continue;
    }
    std::vector<std::string> neighbor_ids;
    for (const auto& row : stored) {
      if (row.neighbor_item_id) neighbor_ids.push_back(*row.neighbor_item_id);
    }
    auto reduced = load_candidates_by_id(connection, neighbor_ids);
    if (!reduced) return fail(std::move(reduced.error()));
    reduced->push_back(item);
    reduced->back().order = static_cast<uint32_t>(reduced->size() - 1);
    auto generated = generate_choice_neighbors(owner, *reduced);
    if (same_entries(word_list_part(generated), stored)) continue;
    if (auto written =
            rewrite_owner(connection, owner.id, generated, generated_at_ms, "更新增量学习选项失败");
        !written) {
      return written;
    }
  }
  return rewrite_owner(connection, item_id, generate_choice_neighbors(**changed, *related),
                       generated_at_ms, "更新增量学习选项失败");
}

Status rebuild_choice_neighbors_around(db::Connection& connection, std::string_view item_id,
                                       int64_t generated_at_ms) {
  auto pending = any_refresh_marker(connection);
  if (!pending) return fail(std::move(pending.error()));
  if (*pending) return clear_choice_neighbors(connection, generated_at_ms);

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
  auto changed = load_candidate(connection, item_id);
  if (!changed) return fail(std::move(changed.error()));
  if (*changed) {
    auto related = load_related_candidates(connection, **changed);
    if (!related) return fail(std::move(related.error()));
    for (const auto& other : *related) {
      auto semantic = semantic_choice_score_of(other, **changed);
      if ((semantic && *semantic >= kSemanticQualifies) ||
          form_choice_score_of(other, **changed) >= kFormQualifies) {
        owners.push_back(other.id);
      }
    }
  }
  std::sort(owners.begin(), owners.end());
  owners.erase(std::unique(owners.begin(), owners.end()), owners.end());

  for (const auto& owner_id : owners) {
    auto owner = load_candidate(connection, owner_id);
    if (!owner) return fail(std::move(owner.error()));
    std::vector<GeneratedChoiceNeighbor> generated;
    if (*owner) {
      auto list = generate_for(connection, **owner);
      if (!list) return fail(std::move(list.error()));
      generated = std::move(*list);
    }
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
    auto owner = load_candidate(connection, item_id);
    if (!owner) return fail(std::move(owner.error()));
    if (!delete_owner_rows(connection, item_id, "清理待刷新学习选项失败")) {
      return fail(CoreError::database_operation("清理待刷新学习选项失败"));
    }
    if (*owner) {
      auto list = generate_for(connection, **owner);
      if (!list) return fail(std::move(list.error()));
      auto inserted = insert_choice_neighbors(connection, item_id, *list, *marker_time);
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
