// Eight callers drive one workspace with mixed commands while it is closed under them. Every call
// returns exactly once; a call answered WORKSPACE_CLOSED changed nothing; everything that was
// answered with success is in the database afterwards, and nothing else is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "command_fixtures.hpp"
#include "database/connection.hpp"
#include "probe_commands.hpp"
#include "temp_dir.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {
namespace {

using namespace std::chrono_literals;

constexpr int kCallers = 8;
constexpr int kCallsPerCaller = 48;
constexpr int kSeedWords = 12;

// What one caller saw.
struct CallerLog {
  std::vector<std::string> collected;          // words whose collect succeeded
  std::set<std::string> answered_events;       // review event ids of successful answers
  std::optional<std::string> last_preference;  // the last value saved with success
  int calls = 0;
  int closed_answers = 0;
  bool answered_after_closed = false;   // a success or store error after a WORKSPACE_CLOSED
  std::vector<std::string> unexpected;  // any other error
};

template <class T>
bool note(CallerLog& log, const Reply<T>& reply) {
  ++log.calls;
  if (reply) {
    if (log.closed_answers > 0) log.answered_after_closed = true;
    return true;
  }
  const auto& code = reply.error().code;
  if (code == "WORKSPACE_CLOSED") {
    ++log.closed_answers;
  } else if (code == "INVALID_ARGUMENT" &&
             reply.error().details.find("REVISION_CONFLICT") != std::string::npos) {
    // Two callers answered the same card; the later one is refused.
    if (log.closed_answers > 0) log.answered_after_closed = true;
  } else {
    log.unexpected.push_back(code + " " + reply.error().message);
  }
  return false;
}

void drive(const WorkspaceHandle& handle, int caller, std::atomic<int>& finished_calls,
           CallerLog& log) {
  for (int i = 0; i < kCallsPerCaller; ++i) {
    switch ((caller + i) % 4) {
      case 0: {
        const std::string word = "word" + std::to_string(caller) + "x" + std::to_string(i);
        if (note(log, call<calls::CollectLearningItem>(handle, requests::collect(word)))) {
          log.collected.push_back(word);
        }
        break;
      }
      case 1:
        note(log, call<calls::GetStudyQueue>(handle, requests::study_queue(5)));
        break;
      case 2: {
        auto queue = call<calls::GetStudyQueue>(handle, requests::study_queue(5));
        if (!note(log, queue) || queue->items.empty()) break;
        const auto& card = queue->items[static_cast<size_t>(i) % queue->items.size()].card;
        auto outcome = call<calls::SubmitReview>(
            handle, requests::answer(card, learning::ReviewRating::Good, requests::kNowMs + i));
        if (note(log, outcome)) log.answered_events.insert(outcome->eventId);
        break;
      }
      case 3: {
        const std::string value = std::to_string(i);
        if (note(log, call<calls::SaveUserPreference>(
                          handle, requests::preference("korvale.caller." + std::to_string(caller),
                                                       value)))) {
          log.last_preference = value;
        }
        break;
      }
    }
    finished_calls.fetch_add(1);
  }
}

std::set<std::string> column_values(db::Connection& db, const char* sql) {
  std::set<std::string> values;
  auto statement = db.prepare_uncached(sql);
  while (*statement.step()) values.emplace(statement.column_text(0));
  return values;
}

TEST(ConcurrentCallers, EveryCallIsAnsweredOnceAndTheDatabaseHoldsExactlyTheSuccesses) {
  korvale::testing::TempDir dir;
  const std::string database = dir.file("korvale.db");
  auto started = start_workspace({database});
  ASSERT_TRUE(started) << started.error().message;
  std::optional<WorkspaceHandle> handle(std::move(*started));
  std::set<std::string> expected_words;
  for (int i = 0; i < kSeedWords; ++i) {
    const std::string word = "seed" + std::to_string(i);
    ASSERT_TRUE(call<calls::CollectLearningItem>(*handle, requests::collect(word)));
    expected_words.insert(word);
  }

  std::atomic<int> finished_calls{0};
  std::vector<CallerLog> logs(kCallers);
  std::vector<std::future<void>> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.push_back(std::async(std::launch::async, drive, std::cref(*handle), caller,
                                 std::ref(finished_calls), std::ref(logs[caller])));
  }
  // Close once about half of the calls are done, with the others in flight.
  while (finished_calls.load() < kCallers * kCallsPerCaller / 2) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(handle->close());
  for (auto& caller : callers) {
    ASSERT_EQ(caller.wait_for(60s), std::future_status::ready) << "a caller never got its answer";
  }
  handle.reset();
  EXPECT_TRUE(probe::workspace_threads_end());

  std::set<std::string> expected_events;
  std::map<std::string, std::string> expected_preferences;
  int closed_answers = 0;
  for (int caller = 0; caller < kCallers; ++caller) {
    const auto& log = logs[caller];
    EXPECT_GE(log.calls, kCallsPerCaller) << caller;
    EXPECT_FALSE(log.answered_after_closed) << caller;
    EXPECT_TRUE(log.unexpected.empty()) << ::testing::PrintToString(log.unexpected);
    closed_answers += log.closed_answers;
    expected_words.insert(log.collected.begin(), log.collected.end());
    expected_events.insert(log.answered_events.begin(), log.answered_events.end());
    if (log.last_preference) {
      expected_preferences["korvale.caller." + std::to_string(caller)] = *log.last_preference;
    }
  }
  EXPECT_GT(closed_answers, 0) << "the close came too late to meet any caller";

  auto db = db::Connection::open(database);
  ASSERT_TRUE(db);
  EXPECT_EQ(column_values(*db, "SELECT surface FROM learning_items"), expected_words);
  EXPECT_EQ(column_values(*db, "SELECT id FROM review_events"), expected_events);
  std::map<std::string, std::string> stored_preferences;
  auto preferences = db->prepare_uncached("SELECT key, value_json FROM user_preferences");
  while (*preferences.step()) {
    stored_preferences[std::string(preferences.column_text(0))] = preferences.column_text(1);
  }
  EXPECT_EQ(stored_preferences, expected_preferences);
  EXPECT_EQ(column_values(*db, "PRAGMA integrity_check"), std::set<std::string>{"ok"});
  EXPECT_TRUE(column_values(*db, "PRAGMA foreign_key_check").empty());
}

}  // namespace
}  // namespace korvale::workspace
