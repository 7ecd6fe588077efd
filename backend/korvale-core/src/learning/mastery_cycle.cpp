#include "learning/mastery_cycle.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace korvale::learning::repository {
namespace {

constexpr int64_t kDayMs = 86'400'000;
// A cycle is mastered after this many net good answers on at least this many UTC days.
constexpr uint32_t kMasteredSuccesses = 4;
constexpr size_t kMasteredDays = 3;

struct HistoryEvent {
  std::string id;
  std::string rating;
  int64_t reviewed_at_ms = 0;
};

int64_t utc_day(int64_t reviewed_at_ms) {
  // Floor division: a negative time would otherwise land on the wrong day.
  return reviewed_at_ms >= 0 ? reviewed_at_ms / kDayMs : -((-reviewed_at_ms + kDayMs - 1) / kDayMs);
}

// Whether the answers of the scan window reach mastery, or a rating text that is none of the four.
Result<bool> scan_mastered(std::span<const HistoryEvent> window) {
  uint32_t successes = 0;
  std::unordered_set<int64_t> days;
  bool mastered = false;
  for (const auto& event : window) {
    if (event.rating == "GOOD" || event.rating == "EASY") {
      if (mastered) continue;
      if (successes != UINT32_MAX) ++successes;
      days.insert(utc_day(event.reviewed_at_ms));
      mastered = successes >= kMasteredSuccesses && days.size() >= kMasteredDays;
    } else if (event.rating == "AGAIN") {
      if (mastered) {
        successes = 0;
        days.clear();
        mastered = false;
      } else if (successes > 0) {
        --successes;
      }
    } else if (event.rating != "HARD") {
      return fail(CoreError::database_operation("复习记录评分无效"));
    }
  }
  return mastered;
}

}  // namespace

Status recompute_mastery_cycle(db::Connection& connection, std::string_view card_id) {
  std::string item_id;
  {
    auto stmt = connection.prepared("SELECT learning_item_id FROM review_cards WHERE id = ?1");
    stmt.bind(1, card_id);
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation("读取复习卡所属学习项失败"));
    item_id = stmt.column_text(0);
  }

  std::string state;
  std::optional<std::string> cycle_start;
  {
    auto stmt = connection.prepared(
        "SELECT state, mastery_cycle_start_event_id FROM learning_items WHERE id = ?1");
    stmt.bind(1, item_id);
    auto row = stmt.step();
    if (!row || !*row) return fail(CoreError::database_operation("读取掌握状态失败"));
    state = stmt.column_text(0);
    cycle_start = stmt.column_optional_text(1);
  }
  if (state != "KNOWN" && state != "LEARNING") return {};

  std::vector<HistoryEvent> history;
  {
    auto stmt = connection.prepared(
        "SELECT e.id, e.rating, e.reviewed_at_ms FROM review_events e "
        "JOIN review_cards c ON c.id = e.card_id WHERE c.learning_item_id = ?1 "
        "ORDER BY e.reviewed_at_ms, e.id COLLATE BINARY");
    if (!stmt.prepared()) return fail(CoreError::database_operation("准备单词复习记录查询失败"));
    stmt.bind(1, item_id);
    while (true) {
      auto row = stmt.step();
      if (!row) {
        return fail(CoreError::database_operation(history.empty() ? "查询单词复习记录失败"
                                                                  : "读取单词复习记录失败"));
      }
      if (!*row) break;
      history.push_back({std::string(stmt.column_text(0)), std::string(stmt.column_text(1)),
                         stmt.column_int64(2)});
    }
  }
  if (history.empty()) return {};

  std::span<const HistoryEvent> window(history);
  if (cycle_start) {
    auto start = std::find_if(history.begin(), history.end(),
                              [&](const HistoryEvent& e) { return e.id == *cycle_start; });
    if (start != history.end()) window = std::span<const HistoryEvent>(start + 1, history.end());
  }
  auto mastered = scan_mastered(window);
  if (!mastered) return fail(std::move(mastered.error()));

  const HistoryEvent& last = history.back();
  const bool last_again = last.rating == "AGAIN";
  const std::string new_state = last_again                        ? "LEARNING"
                                : (state == "KNOWN" || *mastered) ? "KNOWN"
                                                                  : "LEARNING";
  const std::optional<std::string> new_cycle_start =
      state == "KNOWN" && last_again ? std::optional<std::string>(last.id) : cycle_start;
  if (new_state == state && new_cycle_start == cycle_start) return {};

  auto update = connection.prepared(
      "UPDATE learning_items SET state = ?2, revision = revision + 1, "
      "updated_at_ms = MAX(updated_at_ms, ?3), mastery_cycle_start_event_id = ?4 "
      "WHERE id = ?1 AND state IN ('LEARNING', 'KNOWN')");
  update.bind(1, item_id).bind(2, new_state).bind(3, last.reviewed_at_ms).bind(4, new_cycle_start);
  if (!update.execute()) return fail(CoreError::database_operation("更新单词掌握状态失败"));
  return {};
}

}  // namespace korvale::learning::repository
