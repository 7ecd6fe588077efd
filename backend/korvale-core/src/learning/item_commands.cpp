#include "learning/item_commands.hpp"

#include <algorithm>

#include "ids/uuid.hpp"
#include "learning/choice_neighbors.hpp"
#include "learning/core_database.hpp"
#include "learning/identity.hpp"
#include "learning/item_json.hpp"
#include "learning/item_view.hpp"
#include "learning/request_replays.hpp"
#include "learning/review_cards.hpp"
#include "learning/sync_seeding.hpp"
#include "learning/wordbook_listing.hpp"
#include "text/unicode.hpp"

namespace korvale::learning::repository {
namespace {

constexpr std::string_view kCollect = "COLLECT_LEARNING_ITEM";
constexpr std::string_view kUpdate = "UPDATE_LEARNING_ITEM";
constexpr std::string_view kArchive = "ARCHIVE_LEARNING_ITEM";

Result<db::Transaction> begin_immediate(db::Connection& connection, const char* message) {
  auto begun = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!begun) return fail(CoreError::database_operation(message));
  return std::move(*begun);
}

Status commit(db::Transaction& transaction, const char* message) {
  if (!transaction.commit()) return fail(CoreError::database_operation(message));
  return {};
}

// A replayed answer carries the neighbours of now, not of when it was stored.
Result<LearningItemView> replayed(db::Connection& connection, LearningItemView view) {
  auto neighbors = complete_choice_neighbor_refresh(connection, view.id);
  if (!neighbors) return fail(std::move(neighbors.error()));
  view.choiceNeighbors = std::move(*neighbors);
  return view;
}

Status check_item_id(std::string_view item_id) {
  if (!ids::parse_uuid(item_id)) return fail(CoreError::invalid_field("itemId", "必须是 UUID"));
  return {};
}

Status check_expected_revision(uint64_t expected) {
  if (expected > static_cast<uint64_t>(INT64_MAX)) {
    return fail(CoreError::database_operation("expected revision"));
  }
  return {};
}

// The item as an edit sees it: present, of the active wordbook, at the expected revision.
Result<LearningItemView> load_for_edit(db::Connection& connection, std::string_view wordbook_id,
                                       std::string_view item_id, uint64_t expected_revision) {
  auto view = load_learning_item_view(connection, item_id);
  if (!view) return view;
  if (view->wordbookId != wordbook_id) {
    return fail(CoreError::entity_not_found("LEARNING_ITEM", item_id));
  }
  if (view->revision != expected_revision) {
    return fail(
        CoreError::revision_conflict("LEARNING_ITEM", item_id, expected_revision, view->revision));
  }
  return view;
}

Status check_update_request(const UpdateLearningItemRequest& r) {
  if (auto s = check_client_request_id(r.clientRequestId); !s) return s;
  if (auto s = check_item_id(r.itemId); !s) return s;
  if (auto s = check_expected_revision(r.expectedRevision); !s) return s;
  if (r.userMeaning && text::trim(*r.userMeaning).size() > 32768) {
    return fail(CoreError::invalid_field("userMeaning", "内容超过允许长度"));
  }
  if (r.userNote && text::trim(*r.userNote).size() > 65536) {
    return fail(CoreError::invalid_field("userNote", "内容超过允许长度"));
  }
  if (auto s = check_tags(r.tags); !s) return s;
  for (ReviewKind kind : r.enabledReviewKinds) {
    if (!is_creatable_review_kind(kind)) {
      return fail(CoreError::invalid_field("enabledReviewKinds", "背单词仅支持五种默认复习题型"));
    }
  }
  if (r.updatedAtMs < 0) {
    return fail(CoreError::invalid_field("updatedAtMs", "学习项更新时间不能为负数"));
  }
  return {};
}

// Enables exactly the wanted cards, each toggle raising that card's revision.
Status toggle_cards(db::Connection& connection, std::string_view item_id,
                    const UpdateLearningItemRequest& r, int64_t at) {
  const bool studying =
      r.state == LearningItemState::Learning || r.state == LearningItemState::Known;
  auto cards = list_review_card_ids(connection, item_id);
  if (!cards) return fail(std::move(cards.error()));
  for (const auto& card : *cards) {
    const bool wanted =
        studying && std::find(r.enabledReviewKinds.begin(), r.enabledReviewKinds.end(),
                              card.kind) != r.enabledReviewKinds.end();
    if (wanted == card.is_enabled) continue;
    if (auto s = set_review_card_enabled(connection, card, wanted, at, "切换复习卡状态失败"); !s) {
      return s;
    }
  }
  return {};
}

Status check_search_length(std::string_view search) {
  if (search.size() > 512) return fail(CoreError::invalid_field("searchQuery", "搜索内容过长"));
  return {};
}

}  // namespace

std::string scoped_semantic_key(const CollectTarget& target, std::string_view wordbook_id) {
  return identity::format_optional_part(
      identity::semantic_key(to_text(target.kind), normalize_text(target.text), target.languageTag),
      wordbook_id);
}

Result<LearningItemView> collect_learning_item(db::Connection& connection,
                                               std::string_view wordbook_id,
                                               const CollectLearningItemRequest& request) {
  if (auto s = parse_collect_request(request); !s) return fail(std::move(s.error()));
  auto transaction = begin_immediate(connection, "无法开始收藏事务");
  if (!transaction) return fail(std::move(transaction.error()));
  auto replay = find_request_replay(connection, kCollect, request.clientRequestId);
  if (!replay) return fail(std::move(replay.error()));
  if (*replay) return replayed(connection, std::move(**replay));

  const std::string key = scoped_semantic_key(request.target, wordbook_id);
  auto existing = find_active_item_by_semantic_key(connection, key);
  if (!existing) return fail(std::move(existing.error()));

  std::string item_id;
  std::optional<LearningItemView> previous;
  std::optional<LearningEvidenceWire> evidence;
  bool changed = true;
  if (!*existing) {
    item_id = next_uuid_v7_text();
    if (auto s = insert_learning_item(connection, item_id, wordbook_id, key, request); !s) {
      return fail(std::move(s.error()));
    }
    auto filled = record_new_item_details(connection, item_id, request);
    if (!filled) return fail(std::move(filled.error()));
    evidence = std::move(*filled);
    if (auto s = update_choice_neighbors_incremental(connection, item_id, request.occurredAtMs);
        !s) {
      return fail(std::move(s.error()));
    }
  } else {
    item_id = std::move(**existing);
    auto before = load_learning_item_view(connection, item_id);
    if (!before) return fail(std::move(before.error()));
    previous = std::move(*before);
    auto encounter = record_item_encounter(connection, item_id, request, false);
    if (!encounter) return fail(std::move(encounter.error()));
    evidence = std::move(encounter->evidence);
    changed = encounter->changed;
    if (auto s = rebuild_choice_neighbors_around(connection, item_id, request.occurredAtMs); !s) {
      return fail(std::move(s.error()));
    }
  }

  auto after = load_learning_item_view(connection, item_id);
  if (!after) return fail(std::move(after.error()));
  if (changed) {
    const auto payload = build_learning_payload(
        request.clientRequestId, key, {.item_created = !previous}, previous ? &*previous : nullptr,
        *after, evidence ? &*evidence : nullptr);
    auto enqueued = enqueue_learning_item_event(
        connection, item_id, previous ? "LEARNING_ITEM_REENCOUNTERED" : "LEARNING_ITEM_COLLECTED",
        kCollect, request.clientRequestId, payload, *after, request.occurredAtMs);
    if (!enqueued) return fail(std::move(enqueued.error()));
  } else if (auto s = record_learning_item_response(connection, kCollect, request.clientRequestId,
                                                    *after, request.occurredAtMs);
             !s) {
    return fail(std::move(s.error()));
  }
  if (auto s = commit(*transaction, "提交收藏事务失败"); !s) return fail(std::move(s.error()));
  return after;
}

Result<LearningItemView> update_learning_item(db::Connection& connection,
                                              std::string_view wordbook_id,
                                              const UpdateLearningItemRequest& request) {
  if (auto s = check_update_request(request); !s) return fail(std::move(s.error()));
  auto transaction = begin_immediate(connection, "无法开始编辑学习项事务");
  if (!transaction) return fail(std::move(transaction.error()));
  auto replay = find_request_replay(connection, kUpdate, request.clientRequestId);
  if (!replay) return fail(std::move(replay.error()));
  if (*replay) return replayed(connection, std::move(**replay));

  auto before = load_for_edit(connection, wordbook_id, request.itemId, request.expectedRevision);
  if (!before) return fail(std::move(before.error()));
  auto revision = next_item_revision(before->revision);
  if (!revision) return fail(std::move(revision.error()));
  const int64_t at = std::max(before->updatedAtMs, request.updatedAtMs);
  const auto old_revision = static_cast<int64_t>(before->revision);

  {
    auto stmt = connection.prepared(
        "UPDATE learning_items SET user_meaning = ?2, user_note = ?3, state = ?4, revision = ?5, "
        "updated_at_ms = ?6 WHERE id = ?1 AND revision = ?7");
    stmt.bind(1, request.itemId)
        .bind(2, trimmed_non_empty(request.userMeaning))
        .bind(3, trimmed_non_empty(request.userNote))
        .bind(4, to_text(request.state))
        .bind(5, *revision)
        .bind(6, at)
        .bind(7, old_revision);
    auto changed = stmt.execute();
    if (!changed) return fail(CoreError::database_operation("更新学习项内容失败"));
    if (*changed == 0) {
      return fail(CoreError::revision_conflict("LEARNING_ITEM", request.itemId, before->revision,
                                               before->revision));
    }
  }
  {
    auto stmt = connection.prepared("DELETE FROM learning_item_tags WHERE learning_item_id = ?1");
    stmt.bind(1, request.itemId);
    if (!stmt.execute()) return fail(CoreError::database_operation("清理学习项标签失败"));
  }
  if (auto s = upsert_item_tags(connection, request.itemId, request.tags, at); !s) {
    return fail(std::move(s.error()));
  }
  if (auto s = insert_review_cards(connection, request.itemId, request.enabledReviewKinds, at);
      !s) {
    return fail(std::move(s.error()));
  }
  if (auto s = toggle_cards(connection, request.itemId, request, at); !s)
    return fail(std::move(s.error()));
  if (request.state == LearningItemState::Known) {
    if (auto s = promote_known_card_stability(connection, request.itemId, at); !s) {
      return fail(std::move(s.error()));
    }
  }
  if (auto s = rebuild_choice_neighbors_around(connection, request.itemId, at); !s) {
    return fail(std::move(s.error()));
  }
  auto after = load_learning_item_view(connection, request.itemId);
  if (!after) return fail(std::move(after.error()));
  auto key = read_semantic_key(connection, request.itemId);
  if (!key) return fail(CoreError::database_operation("读取学习项语义键失败"));
  const auto payload = build_learning_payload(request.clientRequestId, *key, {.full_lists = true},
                                              &*before, *after, nullptr);
  if (auto s = enqueue_learning_item_event(connection, request.itemId, "LEARNING_ITEM_UPDATED",
                                           kUpdate, request.clientRequestId, payload, *after, at);
      !s) {
    return fail(std::move(s.error()));
  }
  if (auto s = commit(*transaction, "提交编辑学习项事务失败"); !s)
    return fail(std::move(s.error()));
  return after;
}

Result<LearningItemView> archive_learning_item(db::Connection& connection,
                                               std::string_view wordbook_id,
                                               const ArchiveLearningItemRequest& request) {
  if (auto s = check_client_request_id(request.clientRequestId); !s)
    return fail(std::move(s.error()));
  if (auto s = check_item_id(request.itemId); !s) return fail(std::move(s.error()));
  if (request.archivedAtMs < 0) {
    return fail(CoreError::invalid_field("archivedAtMs", "移出收藏时间不能为负数"));
  }
  if (auto s = check_expected_revision(request.expectedRevision); !s)
    return fail(std::move(s.error()));
  auto transaction = begin_immediate(connection, "无法开始移出收藏事务");
  if (!transaction) return fail(std::move(transaction.error()));
  auto replay = find_request_replay(connection, kArchive, request.clientRequestId);
  if (!replay) return fail(std::move(replay.error()));
  if (*replay) return replayed(connection, std::move(**replay));

  auto before = load_for_edit(connection, wordbook_id, request.itemId, request.expectedRevision);
  if (!before) return fail(std::move(before.error()));
  if (before->state == LearningItemState::Archived) {
    if (auto s = record_learning_item_response(connection, kArchive, request.clientRequestId,
                                               *before, request.archivedAtMs);
        !s) {
      return fail(std::move(s.error()));
    }
    if (auto s = commit(*transaction, "提交移出收藏事务失败"); !s)
      return fail(std::move(s.error()));
    return before;
  }
  auto revision = next_item_revision(before->revision);
  if (!revision) return fail(std::move(revision.error()));
  const int64_t at = std::max(before->updatedAtMs, request.archivedAtMs);
  {
    auto stmt = connection.prepared(
        "UPDATE learning_items SET state = 'ARCHIVED', revision = ?2, updated_at_ms = ?3 "
        "WHERE id = ?1 AND revision = ?4 AND state <> 'ARCHIVED'");
    stmt.bind(1, request.itemId).bind(2, *revision).bind(3, at).bind(4, before->revision);
    auto changed = stmt.execute();
    if (!changed) return fail(CoreError::database_operation("移出收藏失败"));
    if (*changed == 0) {
      return fail(CoreError::revision_conflict("LEARNING_ITEM", request.itemId, before->revision,
                                               before->revision));
    }
  }
  {
    auto stmt = connection.prepared(
        "UPDATE review_cards SET is_enabled = 0, updated_at_ms = MAX(updated_at_ms, ?2) "
        "WHERE learning_item_id = ?1 AND is_enabled = 1");
    stmt.bind(1, request.itemId).bind(2, at);
    if (!stmt.execute()) return fail(CoreError::database_operation("停用归档学习项复习卡失败"));
  }
  if (trimmed_non_empty(before->userMeaning)) {
    if (auto s = release_archived_item_neighbors(connection, request.itemId, at); !s) {
      return fail(std::move(s.error()));
    }
  }
  auto after = load_learning_item_view(connection, request.itemId);
  if (!after) return fail(std::move(after.error()));
  const nlohmann::json payload = json_value(LearningItemArchivedV1{
      1, request.clientRequestId, request.itemId, at, static_cast<uint64_t>(*revision)});
  if (auto s = enqueue_learning_item_event(connection, request.itemId, "LEARNING_ITEM_ARCHIVED",
                                           kArchive, request.clientRequestId, payload, *after, at);
      !s) {
    return fail(std::move(s.error()));
  }
  if (auto s = commit(*transaction, "提交移出收藏事务失败"); !s) return fail(std::move(s.error()));
  return after;
}

Result<LearningItemPage> list_learning_items(db::Connection& connection,
                                             std::string_view wordbook_id,
                                             const LearningItemQuery& query) {
  if (query.pageSize < 1 || query.pageSize > 100) {
    return fail(CoreError::invalid_field("pageSize", "分页大小必须在 1 到 100 之间"));
  }
  const std::string search =
      text::to_lower_per_code_point(text::trim(query.searchQuery.value_or(std::string())));
  if (auto s = check_search_length(search); !s) return fail(std::move(s.error()));
  const std::optional<std::string_view> state_text =
      query.state ? std::optional<std::string_view>(to_text(*query.state)) : std::nullopt;

  std::optional<std::pair<int64_t, std::string>> position;
  if (query.cursor) {
    auto parsed = search.empty()
                      ? parse_item_cursor(*query.cursor)
                      : parse_item_search_cursor(*query.cursor, {wordbook_id, search, state_text,
                                                                 query.includeArchived});
    if (!parsed) return fail(std::move(parsed.error()));
    position = std::move(*parsed);
  }

  std::vector<std::pair<std::string, int64_t>> rows;
  {
    auto stmt = connection.prepared(
        "SELECT i.id, i.updated_at_ms FROM active_wordbook_items i "
        "WHERE (?1 IS NULL OR i.state = ?1) AND (?2 = 1 OR i.state <> 'ARCHIVED') "
        "AND (?3 IS NULL OR i.updated_at_ms < ?3 OR (i.updated_at_ms = ?3 AND i.id < ?4)) "
        "AND (?5 = '' OR instr(lower(i.surface), ?5) > 0 "
        "OR instr(lower(COALESCE(i.user_meaning, '')), ?5) > 0 "
        "OR instr(lower(COALESCE(i.user_note, '')), ?5) > 0 "
        "OR EXISTS (SELECT 1 FROM occurrences o WHERE o.learning_item_id = i.id "
        "AND instr(lower(o.sentence), ?5) > 0) "
        "OR EXISTS (SELECT 1 FROM learning_item_tags lt JOIN tags t ON t.id = lt.tag_id "
        "WHERE lt.learning_item_id = i.id AND instr(lower(t.name), ?5) > 0)) "
        "ORDER BY i.updated_at_ms DESC, i.id DESC LIMIT ?6");
    if (!stmt.prepared()) return fail(CoreError::database_operation("准备学习项查询失败"));
    stmt.bind(1, state_text).bind(2, query.includeArchived);
    if (position) {
      stmt.bind(3, position->first).bind(4, position->second);
    } else {
      stmt.bind(3, nullptr).bind(4, nullptr);
    }
    stmt.bind(5, search).bind(6, static_cast<int64_t>(query.pageSize) + 1);
    while (true) {
      auto row = stmt.step();
      if (!row) return fail(CoreError::database_operation("读取学习项失败"));
      if (!*row) break;
      rows.emplace_back(std::string(stmt.column_text(0)), stmt.column_int64(1));
    }
  }

  LearningItemPage page;
  const bool more = rows.size() > query.pageSize;
  if (more) rows.resize(query.pageSize);
  for (const auto& [id, updated] : rows) {
    auto view = load_learning_item_view(connection, id);
    if (!view) return fail(std::move(view.error()));
    page.items.push_back(std::move(*view));
  }
  if (more) {
    auto cursor =
        encode_item_search_cursor({wordbook_id, search, state_text, query.includeArchived},
                                  rows.back().second, rows.back().first);
    if (!cursor) return fail(std::move(cursor.error()));
    page.nextCursor = std::move(*cursor);
  }
  return page;
}

Result<LearningItemView> collect_learning_item(CoreDatabase& database,
                                               const CollectLearningItemRequest& request) {
  return collect_learning_item(database.connection, database.wordbook_scope, request);
}

Result<LearningItemView> update_learning_item(CoreDatabase& database,
                                              const UpdateLearningItemRequest& request) {
  return update_learning_item(database.connection, database.wordbook_scope, request);
}

Result<LearningItemView> archive_learning_item(CoreDatabase& database,
                                               const ArchiveLearningItemRequest& request) {
  return archive_learning_item(database.connection, database.wordbook_scope, request);
}

Result<LearningItemPage> list_learning_items(CoreDatabase& database,
                                             const LearningItemQuery& query) {
  return list_learning_items(database.connection, database.wordbook_scope, query);
}

}  // namespace korvale::learning::repository
