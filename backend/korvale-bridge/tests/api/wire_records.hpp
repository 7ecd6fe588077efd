// The application's side of the learning, review and preference records: hand-written readers of
// the result records and the replies that carry them, written from the wire tables and not from
// the library's codec. Each reader consumes exactly its record; a reply reader also checks that
// the reply ends right after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire_bytes.hpp"

namespace korvale::bridge::testing {

struct CardRecord {
  std::string id;
  std::string learningItemId;
  int32_t kind = 0;
  std::string fsrsVersion;
  int64_t dueAtMs = 0;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<int64_t> lastReviewedAtMs;
  uint64_t revision = 0;
  bool isEnabled = false;
};

struct ItemRecord {
  std::string id;
  int32_t kind = 0;
  std::string surface;
  std::string normalizedSurface;
  std::string languageTag;
  std::optional<std::string> userMeaning;
  std::optional<std::string> userNote;
  uint32_t importance = 0;
  int32_t state = 0;
  uint64_t revision = 0;
  std::optional<std::pair<std::string, uint64_t>> selectedDictionaryEntry;
  std::vector<std::string> tagNames;
  std::vector<std::string> occurrenceSentences;
  std::vector<CardRecord> cards;
  std::vector<std::string> exampleTexts;
  std::vector<std::string> neighbourWords;
  int64_t createdAtMs = 0;
  int64_t updatedAtMs = 0;
};

struct QueueItemRecord {
  CardRecord card;
  ItemRecord item;
  std::optional<bool> isNew;
};

struct StudyQueueRecord {
  std::vector<QueueItemRecord> items;
  uint32_t remainingNew = 0;
  uint32_t remainingReview = 0;
  uint64_t excludedByDailyLimits = 0;
};

struct OutcomeRecord {
  std::string eventId;
  CardRecord card;
  int32_t rating = 0;
  double intervalDays = 0;
  int64_t nextDueAtMs = 0;
};

struct PreviewRecord {
  int32_t rating = 0;
  double intervalDays = 0;
  int64_t nextDueAtMs = 0;
};

struct DayPlanRecord {
  int64_t dayStartMs = 0;
  int64_t expiresAtMs = 0;
  std::string stateJson;
  uint32_t completedCount = 0;
  uint32_t totalCount = 0;
  bool isComplete = false;
  uint64_t revision = 0;
};

struct PreferencesRecord {
  uint32_t dailyNewLimit = 0;
  uint32_t dailyReviewLimit = 0;
  double desiredRetention = 0;
  uint32_t maxIntervalDays = 0;
  int32_t queueOrder = 0;
  bool burySiblings = false;
  uint32_t leechThreshold = 0;
  uint64_t revision = 0;
  int64_t updatedAtMs = 0;
};

struct UserPreferenceRecord {
  std::string key;
  std::optional<std::string> valueJson;
  uint64_t revision = 0;
  int64_t updatedAtMs = 0;
};

template <class T, class Read>
std::optional<T> read_optional(WireCursor& cursor, Read read) {
  if (!cursor.boolean()) return std::nullopt;
  return read(cursor);
}

template <class T, class Read>
std::vector<T> read_list(WireCursor& cursor, Read read) {
  std::vector<T> items(static_cast<size_t>(cursor.i32()));
  for (auto& item : items) item = read(cursor);
  return items;
}

inline std::vector<std::string> read_texts(WireCursor& cursor) {
  return read_list<std::string>(cursor, [](WireCursor& c) { return c.text(); });
}

// A page: the records, then the optional cursor of the next page.
template <class T>
struct Page {
  std::vector<T> items;
  std::optional<std::string> nextCursor;
};
template <class T, class Read>
Page<T> read_page(WireCursor& cursor, Read read) {
  Page<T> page;
  page.items = read_list<T>(cursor, read);
  page.nextCursor = cursor.optional_text();
  return page;
}

CardRecord read_card(WireCursor& cursor);
ItemRecord read_item(WireCursor& cursor);
QueueItemRecord read_queue_item(WireCursor& cursor);
StudyQueueRecord read_study_queue(WireCursor& cursor);
OutcomeRecord read_outcome(WireCursor& cursor);
PreviewRecord read_preview(WireCursor& cursor);
DayPlanRecord read_day_plan(WireCursor& cursor);
PreferencesRecord read_preferences(WireCursor& cursor);
UserPreferenceRecord read_user_preference(WireCursor& cursor);

// The outcome of one reply: its value when the action byte is 0 and the value fills the rest of
// the reply exactly, its ApiError when the byte is 1, and a test failure otherwise.
template <class T>
struct Answer {
  std::optional<T> value;
  std::optional<ApiErrorReply> error;
  bool fault = false;
};

template <class T, class Read>
Answer<T> read_answer(const std::vector<uint8_t>& reply, Read read) {
  Answer<T> answer;
  WireCursor cursor(reply);
  switch (cursor.u8()) {
    case 0:
      answer.value = read(cursor);
      break;
    case 1:
      answer.error = read_api_error(cursor);
      break;
    case 3:
      answer.fault = true;
      ADD_FAILURE() << "fault reply: " << cursor.text();
      return answer;
    default:
      ADD_FAILURE() << "unknown reply action " << int(reply.at(0));
      return answer;
  }
  EXPECT_TRUE(cursor.at_end()) << "the reply holds " << reply.size() - cursor.position()
                               << " bytes beyond its record";
  return answer;
}

// The value of a reply that must be a success; a refusal is reported as a test failure.
template <class T, class Read>
T expect_value(int32_t function_id, const std::vector<uint8_t>& reply, Read read) {
  auto answer = read_answer<T>(reply, read);
  if (answer.error) {
    ADD_FAILURE() << "function " << function_id << ": " << answer.error->code << " "
                  << answer.error->message << " " << answer.error->details;
  }
  return answer.value.value_or(T{});
}

// The ApiError of a reply that must be a refusal; any other reply is a test failure.
inline ApiErrorReply expect_api_error(int32_t function_id, const std::vector<uint8_t>& reply) {
  WireCursor cursor(reply);
  if (cursor.u8() != 1) {
    ADD_FAILURE() << "function " << function_id << " answered action " << int(reply.at(0));
    return {};
  }
  auto error = read_api_error(cursor);
  EXPECT_TRUE(cursor.at_end());
  return error;
}

// Nothing: a reply of the single byte 0.
struct Nothing {};
inline Nothing read_nothing(WireCursor&) {
  return {};
}

}  // namespace korvale::bridge::testing
