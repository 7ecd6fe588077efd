// Steps to 15 and 16: the choice-neighbour cache, created and then rebuilt from the items. The
// step to 16 repeats the step to 15 so that lists written by older builds are regenerated.
#include <string>

#include "learning/choice_neighbors.hpp"
#include "learning/schema/migrations.hpp"
#include "learning/schema/shared_tables.hpp"
#include "learning/schema/step_runner.hpp"

namespace korvale::learning::repository {
namespace {

constexpr std::string_view kChoiceNeighborTable = R"sql(
CREATE TABLE IF NOT EXISTS learning_item_choice_neighbors (
  learning_item_id TEXT NOT NULL,
  source TEXT NOT NULL CHECK (source IN ('WORD_LIST', 'FALLBACK')),
  relation TEXT NOT NULL CHECK (relation IN ('SEMANTIC', 'FORM')),
  rank INTEGER NOT NULL CHECK (rank >= 0),
  neighbor_item_id TEXT,
  word TEXT NOT NULL,
  label TEXT NOT NULL,
  score INTEGER NOT NULL,
  generated_at_ms INTEGER NOT NULL CHECK (generated_at_ms >= 0),
  PRIMARY KEY (learning_item_id, source, relation, rank),
  FOREIGN KEY (learning_item_id) REFERENCES learning_items(id) ON DELETE CASCADE,
  FOREIGN KEY (neighbor_item_id) REFERENCES learning_items(id) ON DELETE SET NULL
) STRICT;
CREATE INDEX IF NOT EXISTS learning_item_choice_neighbors_lookup
  ON learning_item_choice_neighbors(learning_item_id, source, relation, rank);
)sql";

struct ChoiceNeighborStep {
  int64_t version;
  std::string_view begin, upgrade, commit;
};

Status rebuild_choice_neighbor_cache(db::Connection& connection, const ChoiceNeighborStep& step) {
  static const std::string tables =
      std::string(kChoiceNeighborTable) + std::string(schema::kChoiceNeighborRefreshTable);
  auto transaction = schema::begin_step(connection, db::Transaction::Mode::Immediate, step.begin);
  if (!transaction) return fail(std::move(transaction.error()));
  if (!connection.exec(tables))
    return fail(CoreError::database_operation("创建学习选项候选缓存失败"));
  if (auto rebuilt = clear_choice_neighbors(connection, /*generated_at_ms=*/0); !rebuilt) {
    return rebuilt;
  }
  if (!connection.exec("PRAGMA user_version = " + std::to_string(step.version))) {
    return fail(CoreError::database_operation(std::string(step.upgrade)));
  }
  return schema::commit_step(*transaction, step.commit);
}

}  // namespace

Status migrate_v15(db::Connection& connection) {
  return rebuild_choice_neighbor_cache(
      connection, {15, "无法开始学习选项候选迁移事务", "升级学习数据库到 v15 失败",
                   "提交学习选项候选迁移事务失败"});
}

Status migrate_v16(db::Connection& connection) {
  return rebuild_choice_neighbor_cache(
      connection, {16, "无法开始学习选项候选重建事务", "升级学习数据库到 v16 失败",
                   "提交学习选项候选重建事务失败"});
}

}  // namespace korvale::learning::repository
