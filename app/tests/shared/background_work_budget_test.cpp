#include "shared/background_work_budget.hpp"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "coroutine_wait.hpp"
#include "fake_clock.hpp"

namespace korvale::app {
namespace {

using testing::FakeClock;

struct BudgetFixture {
  FakeClock clock;
  bool playing = false;
  BackgroundWorkBudget budget{clock, [this] { return playing; }};
  std::vector<int> released;

  void wait(int tag, const void* owner = nullptr, std::function<bool()> cancelled = {},
            bool backgrounded = false) {
    auto task = [](BudgetFixture* self, int t, Future<> future) -> QCoro::Task<> {
      co_await future;
      self->released.push_back(t);
    }(this, tag, budget.waitUntilIdle(owner, std::move(cancelled), backgrounded));
  }
};

TEST(BackgroundBudget, IdleWithoutInteractionAndAfterFourQuietSeconds) {
  BudgetFixture f;
  EXPECT_TRUE(f.budget.canRun());
  f.budget.recordInteraction();
  EXPECT_FALSE(f.budget.canRun());
  f.clock.advance(Milliseconds(3999));
  EXPECT_FALSE(f.budget.canRun());
  f.clock.advance(Milliseconds(1));
  EXPECT_TRUE(f.budget.canRun());
  f.playing = true;
  EXPECT_FALSE(f.budget.canRun());
}

TEST(BackgroundBudget, WaitsAreReleasedOneAtATimeOldestFirst) {
  BudgetFixture f;
  f.budget.recordInteraction();
  f.wait(1);
  f.wait(2);
  f.wait(3);
  f.clock.advance(Milliseconds(4000));
  EXPECT_EQ(f.released, (std::vector<int>{1}));
  f.clock.advance(Milliseconds(100));
  EXPECT_EQ(f.released, (std::vector<int>{1, 2}));
  f.clock.advance(Milliseconds(100));
  EXPECT_EQ(f.released, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(f.clock.pendingTimers(), 0);  // no poll timer without waits
}

TEST(BackgroundBudget, CancelledAndOwnedWaitsEndEarly) {
  BudgetFixture f;
  f.budget.recordInteraction();
  bool cancelled = false;
  int owner = 0, otherOwner = 0;
  f.wait(1, nullptr, [&] { return cancelled; });
  f.wait(2, &owner);
  f.wait(3, &owner);
  f.wait(4, &otherOwner);
  cancelled = true;
  f.clock.advance(Milliseconds(100));
  EXPECT_EQ(f.released, (std::vector<int>{1}));
  f.budget.cancelWaits(&owner);
  testing::drainEvents();
  EXPECT_EQ(f.released, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(f.budget.pendingWaits(), 1);
  f.budget.cancelWaits(&otherOwner);
  testing::drainEvents();
}

TEST(BackgroundBudget, InTheBackgroundOnlyWaitsThatAllowItAreReleased) {
  BudgetFixture f;
  f.budget.setForeground(false);
  f.clock.advance(Milliseconds(5000));
  f.wait(1);
  f.wait(2, nullptr, {}, true);
  f.clock.advance(Milliseconds(200));
  EXPECT_EQ(f.released, (std::vector<int>{2}));
  f.budget.setForeground(true);  // coming back counts as an interaction
  EXPECT_FALSE(f.budget.canRun());
  f.clock.advance(Milliseconds(4100));
  EXPECT_EQ(f.released, (std::vector<int>{2, 1}));
}

TEST(BackgroundBudget, BusyOwnersAndForegroundWork) {
  BudgetFixture f;
  int owner = 0;
  f.budget.setForegroundBusy(&owner, true);
  f.budget.setForegroundBusy(&owner, true);
  EXPECT_FALSE(f.budget.canRun());
  f.budget.setForegroundBusy(&owner, false);
  EXPECT_TRUE(f.budget.canRun());
  bool sawBusy = false;
  EXPECT_THROW(testing::waitFor(f.budget.runForeground<int>([&]() -> QCoro::Task<int> {
                 sawBusy = !f.budget.canRun();
                 throw std::runtime_error("failed");
                 co_return 0;
               })),
               std::runtime_error);
  EXPECT_TRUE(sawBusy);
  EXPECT_TRUE(f.budget.canRun());
}

}  // namespace
}  // namespace korvale::app
