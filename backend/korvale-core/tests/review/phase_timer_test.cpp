#include "performance/phase_timer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/log.hpp"

namespace korvale::performance {
namespace {

// Captures the records written while it lives.
class CapturedLog {
 public:
  CapturedLog() {
    previous_ = logging::set_sink(
        [this](logging::Level level, std::string_view target, std::string_view text) {
          records.push_back({level, std::string(target), std::string(text)});
        });
  }
  ~CapturedLog() {
    logging::set_sink(std::move(previous_));
    logging::set_max_level(logging::Level::Info);
  }
  struct Record {
    logging::Level level;
    std::string target;
    std::string text;
  };
  std::vector<Record> records;

 private:
  logging::Sink previous_;
};

TEST(PhaseTimer, LineListsTheTotalThenEachPhase) {
  const Phase phases[] = {{"daily_usage", 310}, {"candidates", 9120}};
  EXPECT_EQ(phase_line("GetStudyQueue", 12, phases, 2),
            "phases GetStudyQueue total=12ms daily_usage=310us candidates=9120us");
  EXPECT_EQ(phase_line("PrepareSyncSegment.seed", 100, phases, 0),
            "phases PrepareSyncSegment.seed total=100ms");
}

TEST(PhaseTimer, OnlySlowRunsAndWatchedOperationsAreLogged) {
  const std::tuple<const char*, int64_t, bool> cases[] = {
      {"PrepareSyncSegment.seed", 99, false},
      {"PrepareSyncSegment.seed", 100, true},
      {"GetStudyQueue", 0, true},
      {"ApplySyncDomainEvents.apply", 3, true},
      {"getstudyqueue", 0, false},
      {"RetrySyncGaps.replay", 250, true},
  };
  for (const auto& [operation, total, logged] : cases) {
    EXPECT_EQ(!phase_line(operation, total, nullptr, 0).empty(), logged) << operation << total;
  }
}

TEST(PhaseTimer, WritesOneInfoRecordWhenDestroyedAndDropsMarksBeyondItsCapacity) {
  CapturedLog log;
  {
    PhaseTimer<2> timer("GetStudyQueue");
    timer.mark("first");
    timer.mark("second");
    timer.mark("third");
    ASSERT_EQ(timer.phase_count(), 2u);
    EXPECT_EQ(timer.phase(1).name, "second");
    EXPECT_TRUE(log.records.empty());
  }
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].level, logging::Level::Info);
  EXPECT_EQ(log.records[0].target, "KorvaleWorkspace");
  EXPECT_TRUE(log.records[0].text.starts_with("phases GetStudyQueue total="))
      << log.records[0].text;
  EXPECT_NE(log.records[0].text.find(" first="), std::string::npos);
  EXPECT_EQ(log.records[0].text.find("third"), std::string::npos);

  { PhaseTimer<4> quick("PrepareSyncSegment.seed"); }
  EXPECT_EQ(log.records.size(), 1u);

  logging::set_max_level(logging::Level::Warn);
  { PhaseTimer<4> muted("GetStudyQueue"); }
  EXPECT_EQ(log.records.size(), 1u);
}

}  // namespace
}  // namespace korvale::performance
