// The sync workspace calls through the exports.
#include <gtest/gtest.h>

#include <vector>

#include "function_ids.hpp"
#include "workspace_fixture.hpp"

namespace korvale::bridge::testing {
namespace {

using SyncCalls = OpenWorkspace;

TEST_F(SyncCalls, LockingALockedWorkspaceAnswersTheBareSuccessByte) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(call_on(handle_, fn::kLockSyncWorkspace, WireBytes()), std::vector<uint8_t>{0});
  }
}

TEST_F(SyncCalls, LockIsRefusedArgumentsAndAnswersAClosedWorkspace) {
  EXPECT_NE(faulted(fn::kLockSyncWorkspace, WireBytes().u8(0)).find("argument buffer holds"),
            std::string::npos);
  ASSERT_EQ(call_on(handle_, fn::kCloseWorkspace, WireBytes()), std::vector<uint8_t>{0});
  const auto error = refused(fn::kLockSyncWorkspace, WireBytes());
  EXPECT_EQ(error.code, "WORKSPACE_CLOSED");
  EXPECT_EQ(error.message, "霁岚英语工作区已关闭");
  EXPECT_FALSE(error.retryable);
}

}  // namespace
}  // namespace korvale::bridge::testing
