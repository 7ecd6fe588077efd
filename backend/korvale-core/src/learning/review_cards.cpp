#include "learning/review_cards.hpp"

#include <limits>

#include "ids/uuid.hpp"

namespace korvale::learning::repository {
namespace {

constexpr int64_t kSevenDaysMs = 604'800'000;

constexpr std::string_view kInsertCard =
    "INSERT INTO review_cards (id, learning_item_id, kind, fsrs_version, due_at_ms, stability, "
    "difficulty, last_reviewed_at_ms, revision, is_enabled, created_at_ms, updated_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, NULL, NULL, NULL, 0, 1, ?5, ?5) "
    "ON CONFLICT (learning_item_id, kind) DO NOTHING";
// The row kInsertCard followed by promote_known_card_stability at ?6 (due floor ?7) leaves.
constexpr std::string_view kInsertKnownCard =
    "INSERT INTO review_cards (id, learning_item_id, kind, fsrs_version, due_at_ms, stability, "
    "difficulty, last_reviewed_at_ms, revision, is_enabled, created_at_ms, updated_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, MAX(?5, ?7), 7.0, 5.0, ?6, 1, 1, ?5, MAX(?5, ?6)) "
    "ON CONFLICT (learning_item_id, kind) DO NOTHING";

// The earliest due time of a card made known at `at_ms`.
Result<int64_t> known_due_floor(int64_t at_ms) {
  if (at_ms > std::numeric_limits<int64_t>::max() - kSevenDaysMs) {
    return fail(CoreError::database_operation("已掌握卡复习时间超过支持范围"));
  }
  return at_ms + kSevenDaysMs;
}

}  // namespace

std::optional<ReviewKind> parse_review_kind(std::string_view text) {
  return parse_enum<ReviewKind>(text);
}

Result<bool> insert_review_cards(db::Connection& connection, std::string_view item_id,
                                 std::span<const ReviewKind> kinds, int64_t created_at_ms,
                                 std::optional<int64_t> known_at_ms) {
  std::optional<int64_t> due_floor;
  if (known_at_ms) {
    auto floor = known_due_floor(*known_at_ms);
    if (!floor) return fail(std::move(floor.error()));
    due_floor = *floor;
  }
  bool created = false;
  uint8_t seen = 0;  // one bit per kind
  for (ReviewKind kind : kinds) {
    const auto bit = static_cast<uint8_t>(1u << static_cast<uint8_t>(kind));
    if (!is_creatable_review_kind(kind) || (seen & bit) != 0) continue;
    seen |= bit;
    auto stmt = connection.prepared(known_at_ms ? kInsertKnownCard : kInsertCard);
    stmt.bind(1, ids::new_uuid_v7())
        .bind(2, item_id)
        .bind(3, to_text(kind))
        .bind(4, kNewCardFsrsVersion)
        .bind(5, created_at_ms);
    if (known_at_ms) stmt.bind(6, *known_at_ms).bind(7, *due_floor);
    auto changed = stmt.execute();
    if (!changed) return fail(CoreError::database_operation("创建复习卡失败"));
    created = created || *changed > 0;
  }
  return created;
}

std::optional<ReviewCardView> read_review_card_row(const db::Statement& stmt,
                                                   std::string_view card_id) {
  auto kind = parse_review_kind(stmt.column_text(1));
  const int64_t revision = stmt.column_int64(7);
  if (!kind || revision < 0) return std::nullopt;
  ReviewCardView card;
  card.id = std::string(card_id);
  card.learningItemId = stmt.column_text(0);
  card.kind = *kind;
  card.fsrsVersion = stmt.column_text(2);
  card.dueAtMs = stmt.column_int64(3);
  card.stability = stmt.column_optional_double(4);
  card.difficulty = stmt.column_optional_double(5);
  card.lastReviewedAtMs = stmt.column_optional_int64(6);
  card.revision = static_cast<uint64_t>(revision);
  card.isEnabled = stmt.column_int64(8) == 1;
  return card;
}

Result<ReviewCardView> load_review_card(db::Connection& connection, std::string_view card_id) {
  auto stmt = connection.prepared(
      "SELECT learning_item_id, kind, fsrs_version, due_at_ms, stability, difficulty, "
      "last_reviewed_at_ms, revision, is_enabled FROM review_cards WHERE id = ?1");
  stmt.bind(1, card_id);
  auto row = stmt.step();
  if (!row) return fail(CoreError::database_operation("读取复习卡失败"));
  if (!*row) return fail(CoreError::entity_not_found("REVIEW_CARD", card_id));
  auto card = read_review_card_row(stmt, card_id);
  if (!card) return fail(CoreError::database_operation("读取复习卡失败"));
  return std::move(*card);
}

Result<std::vector<ReviewCardRef>> list_review_card_ids(db::Connection& connection,
                                                        std::string_view item_id,
                                                        std::string_view message) {
  auto stmt = connection.prepared(
      "SELECT id, kind, is_enabled, revision FROM review_cards WHERE learning_item_id = ?1 "
      "ORDER BY kind, id");
  stmt.bind(1, item_id);
  std::vector<ReviewCardRef> cards;
  while (true) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation(std::string(message)));
    if (!*row) break;
    auto kind = parse_review_kind(stmt.column_text(1));
    const int64_t revision = stmt.column_int64(3);
    if (!kind || revision < 0) return fail(CoreError::database_operation(std::string(message)));
    cards.push_back({std::string(stmt.column_text(0)), *kind, stmt.column_int64(2) == 1,
                     static_cast<uint64_t>(revision)});
  }
  return cards;
}

Status set_review_card_enabled(db::Connection& connection, const ReviewCardRef& card, bool enabled,
                               int64_t at_ms, const char* message) {
  if (card.revision == UINT64_MAX)
    return fail(CoreError::database_operation("复习卡版本超过支持范围"));
  if (card.revision + 1 > static_cast<uint64_t>(INT64_MAX)) {
    return fail(CoreError::database_operation("review card revision"));
  }
  auto stmt = connection.prepared(
      "UPDATE review_cards SET is_enabled = ?2, revision = ?3, "
      "updated_at_ms = MAX(updated_at_ms, ?4) WHERE id = ?1 AND revision = ?5");
  stmt.bind(1, card.id)
      .bind(2, enabled)
      .bind(3, card.revision + 1)
      .bind(4, at_ms)
      .bind(5, card.revision);
  if (!stmt.execute()) return fail(CoreError::database_operation(message));
  return {};
}

Result<bool> promote_known_card_stability(db::Connection& connection, std::string_view item_id,
                                          int64_t at_ms) {
  auto floor = known_due_floor(at_ms);
  if (!floor) return fail(std::move(floor.error()));
  const int64_t due_floor = *floor;
  auto stmt = connection.prepared(
      "UPDATE review_cards SET "
      "stability = MAX(COALESCE(stability, 0.0), 7.0), "
      "difficulty = COALESCE(difficulty, 5.0), "
      "last_reviewed_at_ms = COALESCE(last_reviewed_at_ms, ?2), "
      "due_at_ms = MAX(due_at_ms, ?3), "
      "revision = revision + 1, "
      "updated_at_ms = MAX(updated_at_ms, ?2) "
      "WHERE learning_item_id = ?1 AND is_enabled = 1 AND (stability IS NULL OR stability < 7.0 "
      "OR difficulty IS NULL OR last_reviewed_at_ms IS NULL OR due_at_ms < ?3)");
  stmt.bind(1, item_id).bind(2, at_ms).bind(3, due_floor);
  auto changed = stmt.execute();
  if (!changed) return fail(CoreError::database_operation("初始化已掌握卡长期复习状态失败"));
  return *changed > 0;
}

}  // namespace korvale::learning::repository
