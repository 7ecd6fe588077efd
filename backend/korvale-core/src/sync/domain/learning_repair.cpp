#include "sync/domain/learning_repair.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "codec/json_reader.hpp"
#include "codec/record_json.hpp"
#include "learning/learning_payloads.hpp"
#include "learning/review_cards.hpp"
#include "sync/domain/dispatch.hpp"
#include "sync/domain/event_log.hpp"
#include "sync/domain/identity.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"

namespace korvale::sync::domain {

namespace {

constexpr int64_t kRound = 1000;

// The learning events the repair reads, of aggregates that still lack their item or their cards;
// an archive is only taken while its aggregate has no item.
constexpr std::string_view kSelection =
    "WITH aggregates AS ("
    "  SELECT DISTINCT aggregate_id FROM sync_domain_events"
    "  INDEXED BY sync_domain_learning_repair_item"
    "  WHERE state = 'APPLIED' AND aggregate_type = 'LEARNING_ITEM'"
    "    AND ((event_type IN ('LEARNING_ITEM_COLLECTED', 'LEARNING_ITEM_REENCOUNTERED',"
    "      'LEARNING_ITEM_UPDATED') AND schema_version IN (1, 2, 3))"
    "     OR (event_type = 'LEARNING_ITEM_ARCHIVED' AND schema_version = 1))"
    "), status AS ("
    "  SELECT g.aggregate_id,"
    "    EXISTS (SELECT 1 FROM learning_items WHERE id = g.aggregate_id)"
    "      OR EXISTS (SELECT 1 FROM learning_item_aliases AS a"
    "        JOIN learning_items AS i ON i.id = a.canonical_item_id"
    "        WHERE a.alias_item_id = g.aggregate_id) AS has_item,"
    "    EXISTS (SELECT 1 FROM review_cards WHERE learning_item_id = g.aggregate_id)"
    "      OR EXISTS (SELECT 1 FROM learning_item_aliases AS a"
    "        JOIN review_cards AS r ON r.learning_item_id = a.canonical_item_id"
    "        WHERE a.alias_item_id = g.aggregate_id) AS has_cards"
    "  FROM aggregates AS g"
    ")"
    " SELECT e.event_id, e.aggregate_type, e.aggregate_id, e.event_type, e.first_seen_at_ms,"
    "   e.canonical_payload_json, e.payload_hash, e.schema_version, e.logical_operation_id"
    " FROM status AS s"
    " JOIN sync_domain_events AS e INDEXED BY sync_domain_learning_repair_item"
    "   ON e.aggregate_id = s.aggregate_id"
    " WHERE (NOT s.has_item OR NOT s.has_cards)"
    "   AND e.state = 'APPLIED' AND e.aggregate_type = 'LEARNING_ITEM'"
    "   AND ((e.event_type IN ('LEARNING_ITEM_COLLECTED', 'LEARNING_ITEM_REENCOUNTERED',"
    "     'LEARNING_ITEM_UPDATED') AND e.schema_version IN (1, 2, 3))"
    "    OR (e.event_type = 'LEARNING_ITEM_ARCHIVED' AND e.schema_version = 1))"
    "   AND NOT (e.event_type = 'LEARNING_ITEM_ARCHIVED' AND s.has_item)"
    " ORDER BY e.first_seen_at_ms,"
    "   CASE e.event_type WHEN 'LEARNING_ITEM_ARCHIVED' THEN 1 ELSE 0 END, e.event_id"
    " LIMIT ?1";

struct SelectedEvent {
  PreparedSyncEvent event;
  int64_t first_seen_at_ms = 0;
};

// What the repair reads of a learning payload.
struct PayloadFacts {
  std::string item_id;
  int64_t event_time_ms = 0;
  size_t default_cards = 0;
};

size_t count_default_cards(const std::vector<learning::ReviewCardView>& cards) {
  return static_cast<size_t>(std::count_if(cards.begin(), cards.end(), [](const auto& card) {
    return learning::repository::is_creatable_review_kind(card.kind);
  }));
}

std::optional<PayloadFacts> read_learning_payload(const PreparedSyncEvent& event) {
  const auto& payload = *event.payload;
  PayloadFacts facts;
  const auto facts_of = [&](const auto& snapshot) {
    facts.item_id = snapshot.id;
    facts.event_time_ms = std::max(snapshot.createdAtMs, snapshot.updatedAtMs);
  };
  switch (event.schema_version.value_or(0)) {
    case 1: {
      auto decoded = korvale::codec::from_json_value<learning::LearningPayloadV1>(payload);
      if (!decoded) return std::nullopt;
      facts_of(decoded->item);
      facts.default_cards = count_default_cards(decoded->item.reviewCards);
      return facts;
    }
    case 2: {
      auto decoded = korvale::codec::from_json_value<learning::LearningPayloadV2>(payload);
      if (!decoded) return std::nullopt;
      facts_of(decoded->snapshot);
      facts.default_cards = count_default_cards(decoded->snapshot.reviewCards) +
                            count_default_cards(decoded->delta.reviewCards);
      return facts;
    }
    case 3: {
      auto decoded = korvale::codec::from_json_value<learning::LearningPayloadV3>(payload);
      if (!decoded) return std::nullopt;
      facts_of(decoded->snapshot);
      facts.default_cards = count_default_cards(decoded->snapshot.reviewCards) +
                            count_default_cards(decoded->delta.reviewCards);
      return facts;
    }
    default:
      return std::nullopt;
  }
}

Result<std::vector<SelectedEvent>> select_candidates(db::Connection& connection) {
  auto statement = connection.prepared(kSelection);
  if (!statement.prepared()) {
    return fail(domain_db_error("准备已应用学习同步事件修复失败: " +
                                std::string(sqlite3_errmsg(connection.raw()))));
  }
  statement.bind(1, kRound);
  std::vector<SelectedEvent> selected;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(domain_db_error("读取已应用学习同步事件修复失败"));
    if (!*row) break;
    SelectedEvent candidate;
    auto& event = candidate.event;
    event.event_id = statement.column_text(0);
    event.aggregate_type = statement.column_text(1);
    event.aggregate_id = statement.column_text(2);
    event.event_type = statement.column_text(3);
    candidate.first_seen_at_ms = statement.column_int64(4);
    event.canonical_payload_json = statement.column_text(5);
    auto hash = read_hash32(statement, 6);
    if (!hash) return fail(domain_db_error("读取已应用学习同步事件修复失败"));
    event.payload_hash = *hash;
    const int64_t version = statement.column_int64(7);
    if (version >= 0) event.schema_version = static_cast<uint64_t>(version);
    event.logical_operation_id = statement.column_optional_text(8);
    auto parsed = korvale::codec::parse_json(event.canonical_payload_json);
    if (!parsed) return fail(domain_db_error("读取已应用学习同步事件修复失败"));
    event.payload = std::move(*parsed);
    selected.push_back(std::move(candidate));
  }
  return selected;
}

Result<bool> needs_archive_again(db::Connection& connection, const PreparedSyncEvent& event) {
  auto archive = korvale::codec::from_json_value<learning::LearningItemArchivedV1>(*event.payload);
  if (!archive || archive->schemaVersion != 1 || event.aggregate_id != archive->itemId) {
    return false;
  }
  auto item_id = resolve_alias_chain(connection, archive->itemId, AliasTable::LearningItems);
  if (!item_id) return fail(std::move(item_id.error()));
  auto statement = connection.prepared("SELECT state FROM learning_items WHERE id = ?1");
  statement.bind(1, *item_id);
  auto state = text_step(statement, "检查同步学习项归档投影失败");
  if (!state) return fail(std::move(state.error()));
  return *state && **state != "ARCHIVED";
}

Result<bool> needs_learning_again(db::Connection& connection, const PayloadFacts& facts) {
  auto item_id = resolve_alias_chain(connection, facts.item_id, AliasTable::LearningItems);
  if (!item_id) return fail(std::move(item_id.error()));
  {
    auto statement = connection.prepared("SELECT 1 FROM learning_items WHERE id = ?1");
    statement.bind(1, *item_id);
    auto found = row_step(statement, "检查同步学习项失败");
    if (!found) return fail(std::move(found.error()));
    if (!*found) return true;
  }
  if (facts.default_cards == 0) return false;
  auto statement = connection.prepared("SELECT 1 FROM review_cards WHERE learning_item_id = ?1");
  statement.bind(1, *item_id);
  auto cards = row_step(statement, "检查同步学习项复习卡投影失败");
  if (!cards) return fail(std::move(cards.error()));
  return !*cards;
}

}  // namespace

Result<LearningRepairResult> repair_applied_learning_events(db::Connection& connection) {
  auto selected = select_candidates(connection);
  if (!selected) return fail(std::move(selected.error()));
  LearningRepairResult result;
  result.finished = static_cast<int64_t>(selected->size()) < kRound;
  for (auto& candidate : *selected) {
    auto& event = candidate.event;
    Result<bool> again = false;
    if (event.event_type == "LEARNING_ITEM_ARCHIVED") {
      auto archive = korvale::codec::from_json_value<learning::LearningItemArchivedV1>(*event.payload);
      event.event_time_ms = archive && time_in_range(archive->archivedAtMs)
                                ? archive->archivedAtMs
                                : candidate.first_seen_at_ms;
      again = needs_archive_again(connection, event);
    } else {
      const auto facts = read_learning_payload(event);
      event.event_time_ms = facts && time_in_range(facts->event_time_ms)
                                ? facts->event_time_ms
                                : candidate.first_seen_at_ms;
      if (!facts) continue;
      again = needs_learning_again(connection, *facts);
    }
    if (!again) return fail(std::move(again.error()));
    if (!*again) continue;
    auto outcome = apply_prepared_event(connection, event);
    if (!outcome) return fail(std::move(outcome.error()));
    if (outcome->applied() && result.repaired < UINT32_MAX) ++result.repaired;
  }
  return result;
}

}  // namespace korvale::sync::domain
