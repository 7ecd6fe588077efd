// Requests of the learning and review commands with sensible defaults, and a fixture holding a
// started workspace, for driving the commands end to end.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "functions/all.hpp"
#include "ids/uuid.hpp"
#include "probe_commands.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace::requests {

namespace repository = learning::repository;

// A study day and a moment inside it.
inline constexpr int64_t kDayStartMs = 1'700'006'400'000;  // a multiple of one day
inline constexpr int64_t kNowMs = kDayStartMs + 3'600'000;

inline repository::CollectLearningItemRequest collect(std::string text) {
  repository::CollectLearningItemRequest request;
  request.clientRequestId = ids::new_uuid_v7();
  request.target = {text.find(' ') == std::string::npos ? learning::LearningItemKind::Word
                                                        : learning::LearningItemKind::Phrase,
                    std::move(text), "en"};
  request.importance = 1;
  request.reviewKinds = {learning::ReviewKind::MeaningRecall};
  request.occurredAtMs = kNowMs;
  return request;
}

inline repository::StudyQueueRequest study_queue(uint32_t page_size = 20) {
  return {kNowMs, kDayStartMs, page_size};
}

inline repository::SubmitReviewRequest answer(const learning::ReviewCardView& card,
                                              learning::ReviewRating rating, int64_t at_ms) {
  repository::SubmitReviewRequest request;
  request.clientRequestId = ids::new_uuid_v7();
  request.cardId = card.id;
  request.baseCardRevision = card.revision;
  request.reviewedAtMs = at_ms;
  request.elapsedMs = 4'000;
  request.rating = rating;
  return request;
}

inline repository::SaveUserPreferenceRequest preference(std::string key, std::string value) {
  return {ids::new_uuid_v7(), std::move(key), std::move(value), kNowMs};
}

}  // namespace korvale::workspace::requests

namespace korvale::workspace {

namespace calls = bridge::calls;
using bridge::functions::call;

// A started workspace, in memory unless the fixture names a database file, closed after the test
// with every thread gone.
class StartedWorkspace : public ::testing::Test {
 protected:
  virtual std::string database_path() { return ":memory:"; }
  void SetUp() override {
    auto started = start_workspace({database_path()});
    ASSERT_TRUE(started) << started.error().message;
    handle_.emplace(std::move(*started));
  }
  void TearDown() override {
    if (handle_) {
      EXPECT_TRUE(handle_->close());
    }
    handle_.reset();
    EXPECT_TRUE(probe::workspace_threads_end());
  }

  std::optional<WorkspaceHandle> handle_;
};

}  // namespace korvale::workspace
