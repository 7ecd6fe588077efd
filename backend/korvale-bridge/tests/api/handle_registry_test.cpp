#include "call/handle_registry.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace korvale::bridge {
namespace {

// Counts its destructions, to show when the last share of a cell is gone.
struct Tracked {
  explicit Tracked(int* destroyed) : destroyed(destroyed) {}
  Tracked(Tracked&&) = delete;
  ~Tracked() { ++*destroyed; }
  int* destroyed;
};

using Registry = HandleRegistry<Tracked>;

TEST(HandleRegistry, IdsStartAtOneAndWrapAfterTheLastId) {
  int destroyed = 0;
  Registry fresh;
  EXPECT_EQ(fresh.register_cell(std::make_shared<Registry::Cell>(&destroyed)), 1u);
  EXPECT_EQ(fresh.register_cell(std::make_shared<Registry::Cell>(&destroyed)), 2u);

  Registry near_end(kLastHandleId);
  EXPECT_EQ(near_end.register_cell(std::make_shared<Registry::Cell>(&destroyed)), kLastHandleId);
  EXPECT_EQ(near_end.register_cell(std::make_shared<Registry::Cell>(&destroyed)), 1u);
  EXPECT_EQ(near_end.reference_count(kLastHandleId), 1u);
  EXPECT_EQ(destroyed, 0);
}

TEST(HandleRegistry, EntryLeavesAtZeroAndTheHandleDiesWithItsLastShare) {
  int destroyed = 0;
  Registry registry;
  const auto id = *registry.register_cell(std::make_shared<Registry::Cell>(&destroyed));
  registry.retain(id);  // a call in flight
  EXPECT_EQ(registry.reference_count(id), 2u);

  auto share = registry.lookup(id);  // the call's share of the cell
  ASSERT_TRUE(share);
  EXPECT_EQ(registry.reference_count(id), 2u);  // lookups do not count

  registry.release(id);  // the application drops its handle object
  registry.release(id);  // the call gives its reference back
  EXPECT_EQ(registry.reference_count(id), 0u);
  EXPECT_EQ(registry.lookup(id), nullptr);
  EXPECT_EQ(destroyed, 0) << "the running call still holds a share";
  share.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(HandleRegistry, UnknownIdsChangeNothing) {
  int destroyed = 0;
  Registry registry;
  const auto id = *registry.register_cell(std::make_shared<Registry::Cell>(&destroyed));
  registry.retain(id + 1);
  registry.release(id + 1);
  registry.release(0);
  EXPECT_EQ(registry.lookup(id + 1), nullptr);
  EXPECT_EQ(registry.reference_count(id), 1u);
  EXPECT_EQ(registry.register_cell(std::make_shared<Registry::Cell>(&destroyed)), id + 1);
}

TEST(HandleRegistry, CellsGetIncreasingLockOrderKeys) {
  int destroyed = 0;
  Registry::Cell first(&destroyed);
  Registry::Cell second(&destroyed);
  EXPECT_LT(first.lockOrderKey, second.lockOrderKey);
}

}  // namespace
}  // namespace korvale::bridge
