// The scheduling state of one review card together with the state of its item: what the review
// submission and the interval preview need before they run the scheduling step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::learning::repository {

struct CardScheduleState {
  int64_t due_at_ms = 0;
  std::optional<double> stability;  // an integer stored here reads as the same float
  std::optional<double> difficulty;
  std::optional<int64_t> last_reviewed_at_ms;
  uint64_t revision = 0;
  bool is_enabled = false;  // stored 1
  std::string item_state;   // unparsed
};

// A missing card is ENTITY_NOT_FOUND for "REVIEW_CARD"; any other failure, a negative revision
// included, is DATABASE_OPERATION_FAILED "读取复习卡状态失败".
Result<CardScheduleState> load_card_schedule_state(db::Connection& connection,
                                                   std::string_view card_id);

}  // namespace korvale::learning::repository
