// Opening and closing workspaces through the exports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bridge_client.hpp"
#include "temp_dir.hpp"

namespace korvale::bridge::testing {
namespace {

constexpr int32_t kCloseWorkspace = 6;
constexpr int32_t kGetSyncStatus = 26;
constexpr int32_t kListSyncConflicts = 57;
constexpr int32_t kOpenWorkspace = 71;
constexpr int32_t kTranslationDecode = 105;

// Threads of this process that belong to a workspace: "korvale-workspace", "korvale-index", ...
// as Linux keeps their names (15 bytes); the job pool's are not among them.
int workspace_thread_count() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    for (const char* prefix : {"korvale-workspa", "korvale-index", "korvale-resourc",
                               "korvale-diagnos", "korvale-video-e"}) {
      if (name == prefix) ++count;
    }
  }
  return count;
}

bool workspace_threads_end() {
  for (int i = 0; i < 2000 && workspace_thread_count() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return workspace_thread_count() == 0;
}

class WorkspaceCalls : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start_bridge()); }
  korvale::testing::TempDir dir_;
};

TEST_F(WorkspaceCalls, BlankPathsAreRefusedInTheirOrder) {
  const struct {
    WireBytes config;
    const char* message;
  } cases[] = {
      {WireBytes().text(" \t ").absent().absent(), "工作区数据库路径不能为空"},
      {WireBytes().text(" ").some_text("").some_text(""), "工作区数据库路径不能为空"},
      {WireBytes().text(dir_.file("a.db")).some_text(" ").some_text(" "),
       "内置词典数据库路径不能为空"},
      {WireBytes().text(dir_.file("a.db")).absent().some_text("\n"), "应用词典目录路径不能为空"},
  };
  for (const auto& c : cases) {
    const auto reply = call(kOpenWorkspace, c.config);
    WireCursor cursor(reply);
    ASSERT_EQ(cursor.u8(), 1) << c.message;
    const auto error = read_api_error(cursor);
    EXPECT_EQ(error.code, "INVALID_ARGUMENT");
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.details, "{}");
    EXPECT_FALSE(error.retryable);
    EXPECT_TRUE(cursor.at_end());
  }
}

TEST_F(WorkspaceCalls, OpenAnswersANewHandleAndCloseIsHarmlessTwice) {
  const auto first = open_workspace(dir_.file("first.db"));
  const auto second = open_workspace(dir_.file("second.db"));
  ASSERT_TRUE(first && second);
  EXPECT_GE(*first, 1u);
  EXPECT_EQ(*second, *first + 1);

  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(call_on(*first, kCloseWorkspace, WireBytes()), std::vector<uint8_t>{0});
  }
  EXPECT_EQ(call_on(*second, kCloseWorkspace, WireBytes()), std::vector<uint8_t>{0});
  bridge().handle_release(*first);
  bridge().handle_release(*second);
}

TEST_F(WorkspaceCalls, AReleasedHandleNoLongerDecodes) {
  const auto id = open_workspace(dir_.file("k.db"));
  ASSERT_TRUE(id);
  EXPECT_EQ(call_on(*id, kCloseWorkspace, WireBytes()), std::vector<uint8_t>{0});
  bridge().handle_release(*id);  // the application's own reference: the entry leaves

  const auto reply = call(kCloseWorkspace, WireBytes().u64(*id));
  WireCursor cursor(reply);
  EXPECT_EQ(cursor.u8(), 3);
  EXPECT_NE(cursor.text().find("is not registered"), std::string::npos);
}

TEST_F(WorkspaceCalls, FaultedCallsGiveTheirHandleReferenceBack) {
  const auto id = open_workspace(dir_.file("dropped.db"));
  ASSERT_TRUE(id);
  EXPECT_GT(workspace_thread_count(), 0);
  // A stray byte after the arguments faults the call after its handle was read.
  for (const int32_t function : {kGetSyncStatus, kListSyncConflicts, kGetSyncStatus}) {
    const auto reply = call_on(*id, function, WireBytes().u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF));
    WireCursor cursor(reply);
    ASSERT_EQ(cursor.u8(), 3) << function;
  }
  const auto without_handle = call(kTranslationDecode, WireBytes());
  ASSERT_FALSE(without_handle.empty());
  EXPECT_EQ(without_handle[0], 3);

  // The application disposes of its handle without closing the workspace: the last reference
  // goes, the entry leaves the registry and the abandoned workspace's threads wind down.
  bridge().handle_release(*id);
  const auto reply = call(kCloseWorkspace, WireBytes().u64(*id));
  WireCursor cursor(reply);
  EXPECT_EQ(cursor.u8(), 3);
  EXPECT_NE(cursor.text().find("is not registered"), std::string::npos);
  EXPECT_TRUE(workspace_threads_end());
}

TEST_F(WorkspaceCalls, MalformedConfigurationsAreFaults) {
  const WireBytes malformed[] = {
      WireBytes().text("x.db"),                                // the optional fields are missing
      WireBytes().text("x.db").absent().absent().u8(0),        // one byte too many
      WireBytes().i32(2).u8(0xC3).u8(0x28).absent().absent(),  // not UTF-8
  };
  for (const auto& config : malformed) {
    const auto reply = call(kOpenWorkspace, config);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], 3);
  }
}

}  // namespace
}  // namespace korvale::bridge::testing
