#include "learning/batch_import.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "learning/choice_neighbors.hpp"
#include "learning/core_database.hpp"
#include "learning/identity.hpp"
#include "learning/item_commands.hpp"
#include "learning/item_json.hpp"
#include "learning/item_view.hpp"
#include "learning/request_replays.hpp"
#include "learning/review_cards.hpp"

namespace korvale::learning::repository {
namespace {

constexpr std::string_view kImport = "IMPORT_LEARNING_ITEM";
constexpr std::string_view kEudicDictionaryTag = "vu词典";
constexpr std::string_view kEudicRecordTag = "vu学习记录";

// While a batch is written the connection's page cache is raised so that the one transaction
// keeps its dirty pages in memory until it commits, instead of spilling them to the WAL and
// writing them again; the connection's own size comes back when the batch ends.
class BatchPageCache {
 public:
  explicit BatchPageCache(db::Connection& connection) : connection_(connection) {
    auto size = connection.prepared("PRAGMA cache_size");
    auto row = size.step();
    if (!row || !*row) return;
    const int64_t previous = size.column_int64(0);
    if (previous <= -kKibibytes) return;  // already large enough: nothing to put back
    if (connection.exec("PRAGMA cache_size = -" + std::to_string(kKibibytes))) previous_ = previous;
  }
  ~BatchPageCache() {
    if (previous_) (void)connection_.exec("PRAGMA cache_size = " + std::to_string(*previous_));
  }
  BatchPageCache(const BatchPageCache&) = delete;
  BatchPageCache& operator=(const BatchPageCache&) = delete;

 private:
  static constexpr int64_t kKibibytes = 65536;
  db::Connection& connection_;
  std::optional<int64_t> previous_;
};

void saturating_increment(uint32_t& count) {
  if (count != UINT32_MAX) ++count;
}

bool is_eudic_batch(std::span<const ImportLearningItemRequest> items) {
  if (items.empty()) return false;
  const std::string dictionary = normalize_text(kEudicDictionaryTag);
  const std::string record = normalize_text(kEudicRecordTag);
  return std::all_of(items.begin(), items.end(), [&](const ImportLearningItemRequest& item) {
    bool has_dictionary = false;
    bool has_record = false;
    for (const auto& tag : item.request.tags) {
      const std::string normalized = normalize_text(tag);
      has_dictionary = has_dictionary || normalized == dictionary;
      has_record = has_record || normalized == record;
    }
    return has_dictionary && has_record;
  });
}

Result<bool> key_exists(db::Connection& connection, std::string_view key) {
  auto stmt =
      connection.prepared("SELECT EXISTS (SELECT 1 FROM learning_items WHERE semantic_key = ?1)");
  stmt.bind(1, key);
  auto row = stmt.step();
  if (!row || !*row) return fail(CoreError::database_operation("检查单词本词形失败"));
  return stmt.column_int64(0) != 0;
}

// Marks the item's most advanced enabled card as reviewed once, when none has been yet.
Result<bool> mark_learning_progress(db::Connection& connection, std::string_view item_id,
                                    int64_t at) {
  auto stmt = connection.prepared(
      "UPDATE review_cards SET due_at_ms = MAX(due_at_ms, ?2), "
      "stability = COALESCE(stability, 1.0), difficulty = COALESCE(difficulty, 5.0), "
      "last_reviewed_at_ms = ?2, revision = revision + 1, updated_at_ms = MAX(updated_at_ms, ?2) "
      "WHERE id = (SELECT id FROM review_cards WHERE learning_item_id = ?1 AND is_enabled = 1 "
      "ORDER BY last_reviewed_at_ms IS NULL, kind, id LIMIT 1) AND last_reviewed_at_ms IS NULL");
  stmt.bind(1, item_id).bind(2, at);
  auto marked = stmt.execute();
  if (!marked) return fail(CoreError::database_operation("写入导入学习进度失败"));
  return *marked > 0;
}

Result<bool> apply_target_state(db::Connection& connection, std::string_view item_id,
                                const ImportLearningItemRequest& item) {
  const int64_t at = item.updatedAtMs;
  bool changed = false;
  std::string state;
  int64_t revision = 0;
  {
    auto stmt = connection.prepared("SELECT state, revision FROM learning_items WHERE id = ?1");
    stmt.bind(1, item_id);
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation("读取学习项状态失败"));
    state = stmt.column_text(0);
    revision = stmt.column_int64(1);
  }
  const std::string_view target = to_text(item.targetState);
  if (state != target) {
    auto stmt = connection.prepared(
        "UPDATE learning_items SET state = ?2, revision = ?3, updated_at_ms = MAX(updated_at_ms, "
        "?4) "
        "WHERE id = ?1 AND revision = ?5");
    stmt.bind(1, item_id).bind(2, target).bind(3, revision + 1).bind(4, at).bind(5, revision);
    if (!stmt.execute()) return fail(CoreError::database_operation("写入导入学习项状态失败"));
    changed = true;
  }
  const auto& kinds = item.request.reviewKinds;
  auto created = insert_review_cards(connection, item_id, kinds, at);
  if (!created) return fail(std::move(created.error()));
  changed = changed || *created;

  auto cards = list_review_card_ids(connection, item_id);
  if (!cards) return fail(std::move(cards.error()));
  for (const auto& card : *cards) {
    const bool wanted = std::find(kinds.begin(), kinds.end(), card.kind) != kinds.end();
    if (wanted == card.is_enabled) continue;
    if (auto s = set_review_card_enabled(connection, card, wanted, at, "写入导入复习卡状态失败");
        !s) {
      return fail(std::move(s.error()));
    }
    changed = true;
  }

  if (item.targetState == LearningItemState::Known) {
    auto promoted = promote_known_card_stability(connection, item_id, at);
    if (!promoted) return fail(std::move(promoted.error()));
    return changed || *promoted;
  }
  if (item.hasLearningProgress) {
    auto marked = mark_learning_progress(connection, item_id, at);
    if (!marked) return fail(std::move(marked.error()));
    return changed || *marked;
  }
  auto stmt = connection.prepared(
      "UPDATE review_cards SET due_at_ms = ?2, stability = NULL, difficulty = NULL, "
      "last_reviewed_at_ms = NULL, revision = revision + 1, updated_at_ms = MAX(updated_at_ms, ?2) "
      "WHERE learning_item_id = ?1 AND is_enabled = 1 AND (last_reviewed_at_ms IS NOT NULL "
      "OR stability IS NOT NULL OR difficulty IS NOT NULL)");
  stmt.bind(1, item_id).bind(2, at);
  auto cleared = stmt.execute();
  if (!cleared) return fail(CoreError::database_operation("清除导入未学进度失败"));
  return changed || *cleared > 0;
}

Status archive_stale_eudic_items(db::Connection& connection,
                                 const std::unordered_set<std::string>& batch_keys,
                                 int64_t batch_time) {
  std::vector<std::pair<std::string, std::string>> stale;
  {
    auto stmt = connection.prepared(
        "SELECT li.id, li.semantic_key FROM learning_items li WHERE li.state <> 'ARCHIVED' "
        "AND EXISTS (SELECT 1 FROM learning_item_tags lt JOIN tags t ON t.id = lt.tag_id "
        "WHERE lt.learning_item_id = li.id AND t.normalized_name = ?1) "
        "AND EXISTS (SELECT 1 FROM learning_item_tags lt JOIN tags t ON t.id = lt.tag_id "
        "WHERE lt.learning_item_id = li.id AND t.normalized_name = ?2) "
        "ORDER BY li.created_at_ms, li.id");
    if (!stmt.prepared()) return fail(CoreError::database_operation("准备vu过期学习项查询失败"));
    stmt.bind(1, normalize_text(kEudicDictionaryTag)).bind(2, normalize_text(kEudicRecordTag));
    while (true) {
      auto row = stmt.step();
      if (!row) {
        return fail(CoreError::database_operation(stale.empty() ? "查询vu过期学习项失败"
                                                                : "读取vu过期学习项失败"));
      }
      if (!*row) break;
      std::string key = stmt.is_null(1) ? std::string() : std::string(stmt.column_text(1));
      if (!batch_keys.contains(key)) stale.emplace_back(stmt.column_text(0), std::move(key));
    }
  }
  for (const auto& [item_id, key] : stale) {
    auto before = load_learning_item_view(connection, item_id);
    if (!before) return fail(std::move(before.error()));
    const int64_t at = std::max(before->updatedAtMs, batch_time);
    auto next = next_item_revision(before->revision);
    if (!next) return fail(std::move(next.error()));
    const auto revision = static_cast<uint64_t>(*next);
    {
      auto stmt = connection.prepared(
          "UPDATE learning_items SET state = 'ARCHIVED', revision = ?2, updated_at_ms = ?3 "
          "WHERE id = ?1 AND revision = ?4 AND state <> 'ARCHIVED'");
      stmt.bind(1, item_id).bind(2, revision).bind(3, at).bind(4, before->revision);
      auto changed = stmt.execute();
      if (!changed) return fail(CoreError::database_operation("归档vu过期学习项失败"));
      if (*changed != 1) return fail(CoreError::database_operation("vu过期学习项在导入事务中消失"));
    }
    {
      auto stmt = connection.prepared(
          "UPDATE review_cards SET is_enabled = 0, updated_at_ms = MAX(updated_at_ms, ?2) "
          "WHERE learning_item_id = ?1 AND is_enabled = 1");
      stmt.bind(1, item_id).bind(2, at);
      if (!stmt.execute()) return fail(CoreError::database_operation("停用vu过期学习项复习卡失败"));
    }
    auto after = load_learning_item_view(connection, item_id);
    if (!after) return fail(std::move(after.error()));
    const std::string operation_id =
        "eudic-learning-import-archive-" + item_id + "-" + std::to_string(at);
    const nlohmann::json payload = json_value(
        LearningItemArchivedV1{1, operation_id, item_id, at, static_cast<uint64_t>(revision)});
    if (auto s = enqueue_learning_item_event(connection, item_id, "LEARNING_ITEM_ARCHIVED", kImport,
                                             operation_id, payload, *after, at);
        !s) {
      return s;
    }
  }
  return {};
}

}  // namespace

Result<LearningItemImportBatchReport> import_learning_items_batch(
    db::Connection& connection, std::string_view wordbook_id,
    std::span<const ImportLearningItemRequest> items) {
  return import_learning_items(connection, wordbook_id, items, false);
}

Result<LearningItemImportBatchReport> import_learning_items(
    db::Connection& connection, std::string_view wordbook_id,
    std::span<const ImportLearningItemRequest> items, bool ensure) {
  BatchPageCache page_cache(connection);
  auto begun = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!begun) return fail(CoreError::database_operation("无法开始学习记录批量导入事务"));
  db::Transaction transaction = std::move(*begun);

  const bool eudic = is_eudic_batch(items);
  std::unordered_set<std::string> batch_keys;
  int64_t batch_time = 0;
  LearningItemImportBatchReport report;

  for (const auto& item : items) {
    const auto& request = item.request;
    if (auto s = parse_collect_request(request); !s) return fail(std::move(s.error()));
    if (item.targetState != LearningItemState::Learning &&
        item.targetState != LearningItemState::Known) {
      return fail(
          CoreError::invalid_field("targetState", "导入学习记录只能写入学习中或已掌握状态"));
    }
    if (item.updatedAtMs < 0) {
      return fail(CoreError::invalid_field("updatedAtMs", "更新时间不能为负数"));
    }
    const int64_t item_time = std::max(item.updatedAtMs, request.occurredAtMs);
    batch_time = std::max(batch_time, item_time);
    const std::string key = scoped_semantic_key(request.target, wordbook_id);
    if (eudic) batch_keys.insert(key);

    if (ensure) {
      auto exists = key_exists(connection, key);
      if (!exists) return fail(std::move(exists.error()));
      if (*exists) {
        saturating_increment(report.existing);
        continue;
      }
    }
    auto existing = find_active_item_by_semantic_key(connection, key);
    if (!existing) return fail(std::move(existing.error()));

    std::string item_id;
    std::optional<LearningItemView> previous;
    std::optional<LearningEvidenceWire> evidence;
    bool changed = true;
    if (!*existing) {
      // A new item is written directly in its target state: inserting it LEARNING and then
      // moving it would cost a read and several updates per record for the same rows.
      item_id = next_uuid_v7_text();
      const bool known = item.targetState == LearningItemState::Known;
      const auto known_at = known ? std::optional<int64_t>(item.updatedAtMs) : std::nullopt;
      if (auto s = insert_learning_item(connection, item_id, wordbook_id, key, request, known_at);
          !s) {
        return fail(std::move(s.error()));
      }
      auto details = record_new_item_details(connection, item_id, request, known_at);
      if (!details) return fail(std::move(details.error()));
      evidence = std::move(*details);
      // Its cards are those of its own kinds, enabled and never reviewed: only progress to mark.
      if (!known && item.hasLearningProgress) {
        if (auto marked = mark_learning_progress(connection, item_id, item.updatedAtMs); !marked) {
          return fail(std::move(marked.error()));
        }
      }
    } else {
      item_id = std::move(**existing);
      auto before = load_learning_item_view(connection, item_id);
      if (!before) return fail(std::move(before.error()));
      previous = std::move(*before);
      auto encounter = record_item_encounter(connection, item_id, request, true);
      if (!encounter) return fail(std::move(encounter.error()));
      evidence = std::move(encounter->evidence);
      auto state_changed = apply_target_state(connection, item_id, item);
      if (!state_changed) return fail(std::move(state_changed.error()));
      changed = encounter->changed || *state_changed;
    }

    auto after = load_learning_item_view(connection, item_id);
    if (!after) return fail(std::move(after.error()));
    if (changed) {
      const bool state_moved = previous && previous->state != after->state;
      const std::string_view event_type = eudic || state_moved ? "LEARNING_ITEM_UPDATED"
                                          : previous           ? "LEARNING_ITEM_REENCOUNTERED"
                                                               : "LEARNING_ITEM_COLLECTED";
      const LearningPayloadOptions options{.item_created = !previous,
                                           .full_lists = eudic || state_moved,
                                           .authoritative_review_progress = eudic};
      const auto payload = build_learning_payload(request.clientRequestId, key, options,
                                                  previous ? &*previous : nullptr, *after,
                                                  evidence ? &*evidence : nullptr);
      if (auto s = enqueue_learning_item_event(connection, item_id, event_type, kImport,
                                               request.clientRequestId, payload, *after, item_time);
          !s) {
        return fail(std::move(s.error()));
      }
    } else if (auto s = record_learning_item_response(connection, kImport, request.clientRequestId,
                                                      *after, item_time);
               !s) {
      return fail(std::move(s.error()));
    }
    saturating_increment(previous ? report.existing : report.created);
  }

  if (eudic) {
    if (auto s = archive_stale_eudic_items(connection, batch_keys, batch_time); !s) {
      return fail(std::move(s.error()));
    }
  }
  if (!ensure) {
    if (auto s = clear_choice_neighbors(connection, batch_time); !s)
      return fail(std::move(s.error()));
  }
  if (!transaction.commit()) {
    return fail(CoreError::database_operation("提交学习记录批量导入事务失败"));
  }
  return report;
}

Result<LearningItemImportBatchReport> import_learning_items_batch(
    CoreDatabase& database, std::span<const ImportLearningItemRequest> items) {
  return import_learning_items(database.connection, database.wordbook_scope, items, false);
}

}  // namespace korvale::learning::repository
