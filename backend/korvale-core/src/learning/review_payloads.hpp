// The sync payloads of review submissions and of saved review and user preferences.
// Field order is declaration order (the array form).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "learning/views.hpp"

namespace korvale::learning {

// The stored review event of one answer, with the card's state before and after it.
struct ReviewEventWire {
  std::string id;
  std::string cardId;
  ReviewRating rating = ReviewRating::Good;
  int64_t reviewedAtMs = 0;
  std::optional<int64_t> studyDayStartMs;  // only for an answer given for a make-up day plan
  uint64_t elapsedMs = 0;
  uint64_t baseCardRevision = 0;
  uint64_t resultCardRevision = 0;
  int64_t previousDueAtMs = 0;
  int64_t scheduledDueAtMs = 0;
  double stability = 0;
  double difficulty = 0;
  double intervalDays = 0;
  std::string algorithmRevision;
  bool operator==(const ReviewEventWire&) const = default;
};

struct ReviewPayloadV2 {
  uint32_t schemaVersion = 0;
  ReviewEventWire reviewEvent;
  bool operator==(const ReviewPayloadV2&) const = default;
};

// Refuses undeclared keys at its top; its `preferences` member skips them.
struct ReviewPreferencesPayloadV1 {
  uint32_t schemaVersion = 0;
  std::string logicalOperationId;
  ReviewPreferences preferences;
  bool operator==(const ReviewPreferencesPayloadV1&) const = default;
};

// Refuses undeclared keys at its top; its `preference` member skips them.
struct UserPreferencePayloadV1 {
  uint32_t schemaVersion = 0;
  std::string logicalOperationId;
  UserPreferenceView preference;
  bool operator==(const UserPreferencePayloadV1&) const = default;
};

}  // namespace korvale::learning
