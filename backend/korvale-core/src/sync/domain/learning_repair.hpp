// Repair of applied learning events: a learning event recorded as APPLIED whose item, or whose
// cards, are missing from the learning tables is run once more through the normal apply path, so
// that the tables converge on what the event log says was applied. Bounded rounds of 1000 events.
#pragma once

#include <cstdint>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::sync::domain {

struct LearningRepairResult {
  uint32_t repaired = 0;  // re-applied events whose outcome was APPLIED
  bool finished = true;   // fewer than a full round was selected
};

// Inside the caller's write transaction.
Result<LearningRepairResult> repair_applied_learning_events(db::Connection& connection);

}  // namespace korvale::sync::domain
