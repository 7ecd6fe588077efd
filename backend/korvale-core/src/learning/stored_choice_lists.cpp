#include "learning/stored_choice_lists.hpp"

#include <algorithm>
#include <array>

#include "codec/json_text.hpp"

namespace korvale::learning::repository {
namespace {

constexpr const char* kWriteMessage = "写入学习选项候选缓存失败";

bool same_key(const StoredChoiceNeighbor& l, const StoredChoiceNeighbor& r) {
  return l.rank == r.rank && l.neighbor.source == r.neighbor.source &&
         l.neighbor.relation == r.neighbor.relation;
}

// The list with the rank of each neighbour within its (source, relation).
StoredChoiceList ranked(std::span<const GeneratedChoiceNeighbor> list) {
  StoredChoiceList out;
  out.reserve(list.size());
  std::array<uint32_t, kChoiceGroups> next{};
  for (const auto& n : list) out.push_back({n, next[choice_group_of(n.source, n.relation)]++});
  return out;
}

class WritingGuard {
 public:
  explicit WritingGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~WritingGuard() { flag_ = false; }
  WritingGuard(const WritingGuard&) = delete;
  WritingGuard& operator=(const WritingGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

Status StoredChoiceLists::load(db::Connection& connection, std::span<const std::string> owners,
                               ReadMessages messages) {
  std::vector<std::string_view> missing;
  for (const auto& owner : owners) {
    if (!lists_.contains(owner)) missing.push_back(owner);
  }
  if (missing.empty()) return {};
  auto stmt = connection.prepared(
      // CROSS JOIN keeps the planner on the owners' keys instead of scanning every list.
      "SELECT n.learning_item_id, n.source, n.relation, n.rank, n.neighbor_item_id, n.word, "
      "n.label, n.score FROM json_each(?1) j CROSS JOIN learning_item_choice_neighbors n "
      "ON n.learning_item_id = j.value "
      "ORDER BY n.learning_item_id, CASE n.source WHEN 'WORD_LIST' THEN 0 ELSE 1 END, "
      "CASE n.relation WHEN 'SEMANTIC' THEN 0 ELSE 1 END, n.rank");
  if (!stmt.prepared()) return fail(CoreError::database_operation(messages.prepare));
  std::string owners_json = "[";
  for (auto owner : missing) {
    if (owners_json.size() > 1) owners_json += ',';
    codec::append_json_string(owners_json, owner);
  }
  owners_json += ']';
  stmt.bind(1, owners_json);
  text::StringMap<StoredChoiceList> read;
  bool first = true;
  while (true) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation(first ? messages.run : messages.read));
    first = false;
    if (!*row) break;
    const auto columns = checked_row_columns(stmt.column_text(1), stmt.column_text(2),
                                             stmt.column_int64(3), stmt.column_int64(7));
    if (!columns) return fail(CoreError::database_operation(messages.read));
    read[std::string(stmt.column_text(0))].push_back(
        {{std::string(stmt.column_text(5)), std::string(stmt.column_text(6)),
          stmt.column_optional_text(4), columns->score, columns->source, columns->relation},
         columns->rank});
  }
  for (auto owner : missing) {
    auto it = read.find(owner);
    lists_.emplace(std::string(owner),
                   it == read.end() ? StoredChoiceList{} : std::move(it->second));
  }
  return {};
}

std::optional<StoredRowColumns> checked_row_columns(std::string_view source,
                                                    std::string_view relation, int64_t rank,
                                                    int64_t score) {
  auto parsed_source = parse_enum<ChoiceNeighborSource>(source);
  auto parsed_relation = parse_enum<ChoiceNeighborRelation>(relation);
  if (!parsed_source || !parsed_relation || rank < 0 || rank > UINT32_MAX || score < INT32_MIN ||
      score > INT32_MAX) {
    return std::nullopt;
  }
  return StoredRowColumns{*parsed_source, *parsed_relation, static_cast<uint32_t>(rank),
                          static_cast<int32_t>(score)};
}

const StoredChoiceList* StoredChoiceLists::find(std::string_view owner) const {
  auto it = lists_.find(owner);
  return it == lists_.end() ? nullptr : &it->second;
}

Status StoredChoiceLists::write(db::Connection& connection, std::string_view owner,
                                std::span<const GeneratedChoiceNeighbor> list,
                                int64_t generated_at_ms, const char* delete_message) {
  auto held = lists_.find(owner);
  if (held == lists_.end()) return fail(CoreError::internal("choice neighbour list not read"));
  StoredChoiceList next = ranked(list);
  const StoredChoiceList& old = held->second;

  WritingGuard guard(writing_);
  auto failed = [&](const char* message) {
    lists_.clear();  // the rows written so far stay until the caller rolls back
    return fail(CoreError::database_operation(message));
  };
  for (const auto& row : old) {
    const bool kept = std::any_of(next.begin(), next.end(),
                                  [&](const StoredChoiceNeighbor& n) { return same_key(n, row); });
    if (kept) continue;
    auto stmt = connection.prepared(
        "DELETE FROM learning_item_choice_neighbors WHERE learning_item_id = ?1 AND source = ?2 "
        "AND relation = ?3 AND rank = ?4");
    stmt.bind(1, owner)
        .bind(2, to_text(row.neighbor.source))
        .bind(3, to_text(row.neighbor.relation))
        .bind(4, row.rank);
    if (!stmt.execute()) return failed(delete_message);
  }
  // Rows that keep their place and content only take the new time, all in one statement.
  bool time_only = false;
  for (const auto& row : next) {
    auto before = std::find_if(old.begin(), old.end(),
                               [&](const StoredChoiceNeighbor& o) { return same_key(o, row); });
    if (before != old.end() && before->neighbor == row.neighbor) {
      time_only = true;
      continue;
    }
    auto stmt = connection.prepared(
        before != old.end()
            ? "UPDATE learning_item_choice_neighbors SET neighbor_item_id = ?5, word = ?6, "
              "label = ?7, score = ?8, generated_at_ms = ?9 WHERE learning_item_id = ?1 "
              "AND source = ?2 AND relation = ?3 AND rank = ?4"
            : "INSERT INTO learning_item_choice_neighbors (learning_item_id, source, relation, "
              "rank, neighbor_item_id, word, label, score, generated_at_ms) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    stmt.bind(1, owner)
        .bind(2, to_text(row.neighbor.source))
        .bind(3, to_text(row.neighbor.relation))
        .bind(4, row.rank)
        .bind(5, row.neighbor.neighbor_item_id)
        .bind(6, row.neighbor.word)
        .bind(7, row.neighbor.label)
        .bind(8, row.neighbor.score)
        .bind(9, generated_at_ms);
    if (!stmt.execute()) return failed(kWriteMessage);
  }
  if (time_only) {
    auto stmt = connection.prepared(
        "UPDATE learning_item_choice_neighbors SET generated_at_ms = ?2 "
        "WHERE learning_item_id = ?1 AND generated_at_ms <> ?2");
    stmt.bind(1, owner).bind(2, generated_at_ms);
    if (!stmt.execute()) return failed(kWriteMessage);
  }
  held->second = std::move(next);
  return {};
}

}  // namespace korvale::learning::repository
