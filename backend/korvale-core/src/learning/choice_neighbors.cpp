#include "learning/choice_neighbors.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "learning/choice_candidate_cache.hpp"
#include "learning/stored_choice_lists.hpp"

namespace korvale::learning::repository {
namespace {

constexpr std::string_view kIneligibleItems =
    "SELECT id FROM learning_items WHERE state = 'ARCHIVED' OR user_meaning IS NULL "
    "OR trim(user_meaning) = ''";

constexpr StoredChoiceLists::ReadMessages kIncrementalRead = {
    "准备增量学习选项查询失败", "查询增量学习选项失败", "读取增量学习选项失败"};

Result<bool> any_refresh_marker(db::Connection& connection) {
  auto stmt =
      connection.prepared("SELECT EXISTS (SELECT 1 FROM learning_item_choice_neighbor_refresh)");
  auto row = stmt.step();
  if (!row || !*row) return fail(CoreError::database_operation("检查学习选项待刷新项失败"));
  return stmt.column_int64(0) != 0;
}

bool same_neighbors(const StoredChoiceList& stored, std::span<const GeneratedChoiceNeighbor> list) {
  return stored.size() == list.size() &&
         std::equal(stored.begin(), stored.end(), list.begin(),
                    [](const StoredChoiceNeighbor& s, const GeneratedChoiceNeighbor& n) {
                      return s.neighbor == n;
                    });
}

// The WORD_LIST part of a generated list holds the same entries as the stored WORD_LIST rows,
// whatever their order (rank is not compared).
bool same_word_list_entries(const StoredChoiceList& stored,
                            std::span<const GeneratedChoiceNeighbor> generated) {
  size_t stored_count = 0;
  for (const auto& row : stored) {
    if (row.neighbor.source == ChoiceNeighborSource::WordList) ++stored_count;
  }
  size_t generated_count = 0;
  for (const auto& n : generated) {
    if (n.source != ChoiceNeighborSource::WordList) continue;
    ++generated_count;
    if (std::none_of(stored.begin(), stored.end(),
                     [&](const StoredChoiceNeighbor& row) { return row.neighbor == n; })) {
      return false;
    }
  }
  return generated_count == stored_count;
}

// Whether an entry of this score could enter the stored WORD_LIST group of `relation`.
bool may_enter(const StoredChoiceList& stored, ChoiceNeighborRelation relation,
               std::optional<int32_t> score) {
  if (!score) return false;
  size_t count = 0;
  int32_t weakest = INT32_MAX;
  for (const auto& row : stored) {
    if (row.neighbor.source != ChoiceNeighborSource::WordList ||
        row.neighbor.relation != relation) {
      continue;
    }
    ++count;
    weakest = std::min(weakest, row.neighbor.score);
  }
  return count < 3 || *score >= weakest;
}

// The neighbours of an owner whose lists still hold only what they held before `changed`
// appeared: its stored WORD_LIST neighbours that are still candidates, and the changed item.
std::vector<GeneratedChoiceNeighbor> generate_from_stored(const ChoiceCandidateCache& cache,
                                                          const ChoiceCandidate& owner,
                                                          const StoredChoiceList& stored,
                                                          const ChoiceCandidate& changed) {
  std::vector<const ChoiceCandidate*> reduced;
  for (const auto& row : stored) {
    const auto& id = row.neighbor.neighbor_item_id;
    if (row.neighbor.source != ChoiceNeighborSource::WordList || !id || *id == changed.id) {
      continue;
    }
    if (const ChoiceCandidate* c = cache.find(*id)) reduced.push_back(c);
  }
  reduced.push_back(&changed);
  return generate_choice_neighbors(owner, reduced);
}

// The owners' stored lists and the cache, read where not held yet.
Result<ChoiceCandidateCache*> cache_with_lists(db::Connection& connection,
                                               std::span<const std::string> owners,
                                               StoredChoiceLists::ReadMessages messages) {
  auto cache = fresh_choice_cache(connection);
  if (!cache) return cache;
  if (auto loaded = (*cache)->stored().load(connection, owners, messages); !loaded) {
    return fail(std::move(loaded.error()));
  }
  return cache;
}

}  // namespace

Result<std::vector<ChoiceCandidate>> load_choice_candidates(db::Connection& connection) {
  auto stmt = connection.prepared(
      "SELECT id, surface, user_meaning, updated_at_ms FROM learning_items "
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
                                           stmt.column_text(2), stmt.column_int64(3));
    candidate.order = static_cast<uint32_t>(candidates.size());
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

Status insert_choice_neighbors(db::Connection& connection, std::string_view owner_id,
                               std::span<const GeneratedChoiceNeighbor> neighbors,
                               int64_t generated_at_ms) {
  std::array<uint32_t, kChoiceGroups> ranks{};
  for (const auto& n : neighbors) {
    const uint32_t rank = ranks[choice_group_of(n.source, n.relation)]++;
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
  auto stmt =
      connection.prepared("DELETE FROM learning_item_choice_neighbors WHERE learning_item_id = ?1");
  stmt.bind(1, item_id);
  if (!stmt.execute()) return fail(CoreError::database_operation("清理学习选项候选缓存失败"));
  return {};
}

Status clear_choice_neighbors(db::Connection& connection, int64_t generated_at_ms) {
  forget_stored_choice_lists(connection);
  if (!connection.prepared("DELETE FROM learning_item_choice_neighbors").execute()) {
    return fail(CoreError::database_operation("清理学习选项候选缓存失败"));
  }
  auto candidates = load_choice_candidates(connection);
  if (!candidates) return fail(std::move(candidates.error()));
  ChoiceCandidateIndex index;
  for (auto& c : *candidates) index.add(std::move(c));
  // Lists are written in id order, so the owner's key indexes grow at their end.
  std::vector<uint32_t> owners(index.slot_count());
  for (uint32_t slot = 0; slot < owners.size(); ++slot) owners[slot] = slot;
  std::sort(owners.begin(), owners.end(),
            [&](uint32_t l, uint32_t r) { return index.at(l).id < index.at(r).id; });
  const auto lists = index.generate_all();
  for (uint32_t slot : owners) {
    if (auto inserted =
            insert_choice_neighbors(connection, index.at(slot).id, lists[slot], generated_at_ms);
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

  auto cache = fresh_choice_cache(connection);
  if (!cache) return fail(std::move(cache.error()));
  const ChoiceCandidate* item = (*cache)->find(item_id);
  if (!item) return {};
  if ((*cache)->index().shares_form_key(*item)) {
    return clear_choice_neighbors(connection, generated_at_ms);
  }
  // The owners whose lists can change are those the item qualifies for; scores are symmetric, so
  // they are the candidates that qualify for the item.
  std::vector<ChoiceCandidateIndex::Match> matches;
  (*cache)->index().matches(*item, matches);
  std::vector<std::string> owners{std::string(item_id)};
  for (const auto& m : matches) owners.push_back(m.candidate->id);
  if (auto loaded = (*cache)->stored().load(connection, owners, kIncrementalRead); !loaded) {
    return loaded;
  }
  StoredChoiceLists& stored = (*cache)->stored();
  for (const auto& m : matches) {
    const ChoiceCandidate& owner = *m.candidate;
    const StoredChoiceList* list = stored.find(owner.id);
    if (!list) return fail(CoreError::database_operation(kIncrementalRead.read));
    // An owner's list can change only when the item scores at least as well as the weakest
    // stored neighbour of a group, or the group has room.
    if (!may_enter(*list, ChoiceNeighborRelation::Semantic, m.semantic) &&
        !may_enter(*list, ChoiceNeighborRelation::Form, m.form)) {
      continue;
    }
    const auto generated = generate_from_stored(**cache, owner, *list, *item);
    if (same_word_list_entries(*list, generated)) continue;
    if (auto written =
            stored.write(connection, owner.id, generated, generated_at_ms, "更新增量学习选项失败");
        !written) {
      return written;
    }
  }
  return stored.write(connection, item_id, ChoiceCandidateIndex::neighbors_from(*item, matches),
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
  auto cache = fresh_choice_cache(connection);
  if (!cache) return fail(std::move(cache.error()));
  const ChoiceCandidateIndex& index = (*cache)->index();
  if (const ChoiceCandidate* changed = (*cache)->find(item_id)) {
    std::vector<ChoiceCandidateIndex::Match> matches;
    index.matches(*changed, matches);
    for (const auto& m : matches) owners.push_back(m.candidate->id);
  }
  std::sort(owners.begin(), owners.end());
  owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
  StoredChoiceLists& stored = (*cache)->stored();
  if (auto loaded = stored.load(connection, owners, kIncrementalRead); !loaded) return loaded;

  for (const auto& owner_id : owners) {
    std::vector<GeneratedChoiceNeighbor> generated;
    if (const ChoiceCandidate* owner = (*cache)->find(owner_id)) generated = index.generate(*owner);
    const StoredChoiceList* list = stored.find(owner_id);
    if (!list) return fail(CoreError::database_operation(kIncrementalRead.read));
    if (same_neighbors(*list, generated)) continue;
    if (auto written = stored.write(connection, owner_id, generated, generated_at_ms,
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
    const std::string owner_id(item_id);
    auto cache = cache_with_lists(
        connection, std::span(&owner_id, 1),
        {"清理待刷新学习选项失败", "清理待刷新学习选项失败", "清理待刷新学习选项失败"});
    if (!cache) return fail(std::move(cache.error()));
    std::vector<GeneratedChoiceNeighbor> list;
    if (const ChoiceCandidate* owner = (*cache)->find(item_id)) {
      list = (*cache)->index().generate(*owner);
    }
    if (auto written = (*cache)->stored().write(connection, item_id, list, *marker_time,
                                                "清理待刷新学习选项失败");
        !written) {
      return fail(std::move(written.error()));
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
    const auto columns = checked_row_columns(stmt.column_text(3), stmt.column_text(2),
                                             stmt.column_int64(4), stmt.column_int64(5));
    if (!columns) return fail(CoreError::database_operation("读取学习选项候选缓存失败"));
    views.push_back({std::string(stmt.column_text(0)), std::string(stmt.column_text(1)),
                     columns->relation, columns->source, columns->rank, columns->score});
  }
  return views;
}

}  // namespace korvale::learning::repository
