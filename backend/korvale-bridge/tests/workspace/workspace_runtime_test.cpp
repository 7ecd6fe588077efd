// The workspace's threads, lanes and request path, driven with probe commands that touch no store.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <vector>

#include "logging/log.hpp"
#include "probe_commands.hpp"
#include "temp_dir.hpp"
#include "workspace/slow_command_log.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {
namespace {

using probe::Of;
namespace calls = bridge::calls;

using namespace std::chrono_literals;
using probe::Gate;
using probe::workspace_threads;
using probe::workspace_threads_end;

WorkspaceHandle start(WorkspaceConfig config) {
  auto handle = start_workspace(std::move(config));
  EXPECT_TRUE(handle.has_value()) << (handle ? "" : handle.error().message);
  return std::move(*handle);
}

class WorkspaceRuntime : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(workspace_threads_end()); }
  WorkspaceConfig file_config() const { return {dir_.file("korvale.db")}; }
  korvale::testing::TempDir dir_;
};

// --- start-up -------------------------------------------------------------------------------

struct StartCheckCase {
  const char* name;
  WorkspaceConfig config;
  const char* message;
};

class StartChecks : public ::testing::TestWithParam<StartCheckCase> {};

TEST_P(StartChecks, RefuseBlankPathsBeforeAnyThreadStarts) {
  const auto& c = GetParam();
  auto handle = start_workspace(c.config);
  ASSERT_FALSE(handle.has_value());
  EXPECT_EQ(handle.error(), (ApiError{"INVALID_ARGUMENT", c.message, "{}", false}));
  EXPECT_TRUE(workspace_threads().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Workspace, StartChecks,
    ::testing::Values(
        StartCheckCase{"empty", {""}, "工作区数据库路径不能为空"},
        StartCheckCase{"spaces and tabs", {" \t "}, "工作区数据库路径不能为空"},
        StartCheckCase{"ideographic space", {"\u3000"}, "工作区数据库路径不能为空"},
        StartCheckCase{"blank built-in path", {":memory:", " "}, "内置词典数据库路径不能为空"},
        StartCheckCase{
            "blank app folder", {":memory:", std::nullopt, "\t"}, "应用词典目录路径不能为空"},
        StartCheckCase{
            "both optional paths blank", {":memory:", "", ""}, "内置词典数据库路径不能为空"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (auto& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// --- lanes ----------------------------------------------------------------------------------

template <class K>
std::string served_by(const WorkspaceHandle& handle) {
  auto reply = handle.request<probe::WhereAmI<K>>({});
  return reply ? *reply : reply.error().code;
}

struct RouteCase {
  const char* command;
  std::string (*served_by)(const WorkspaceHandle&);
  const char* thread;  // as Linux keeps the name: 15 bytes
};

const RouteCase kRoutes[] = {
    {"SubmitReview", &served_by<Of<calls::SubmitReview>>, "korvale-workspa"},
    {"SetWordbookScope", &served_by<Of<calls::SetWordbookScope>>, "korvale-workspa"},
    {"Lookup", &served_by<Of<calls::LookupDictionary>>, "korvale-workspa"},
    {"BuildDictionarySearchIndexChunk", &served_by<Of<calls::BuildDictionarySearchIndexChunk>>,
     "korvale-index"},
    {"LookupDictionaryResource", &served_by<Of<calls::LookupDictionaryResource>>,
     "korvale-resourc"},
    {"ListDictionaryResourceDiagnostics", &served_by<Of<calls::ListDictionaryResourceDiagnostics>>,
     "korvale-diagnos"},
    {"IndexVideoExampleChunk", &served_by<probe::IndexVideoExampleChunk>, "korvale-video-e"},
    {"ListVideoStudyExamples", &served_by<probe::ListVideoStudyExamples>, "korvale-video-e"},
};

TEST_F(WorkspaceRuntime, EachCommandRunsOnItsLanesThread) {
  auto handle = start(file_config());
  EXPECT_FALSE(handle.in_memory());
  EXPECT_EQ(workspace_threads(),
            (std::multiset<std::string>{"korvale-workspa", "korvale-index", "korvale-resourc",
                                        "korvale-diagnos", "korvale-video-e"}));
  for (const auto& route : kRoutes)
    EXPECT_EQ(route.served_by(handle), route.thread) << route.command;
  EXPECT_TRUE(handle.close());
}

TEST_F(WorkspaceRuntime, InMemoryModeServesEveryCommandOnTheWorkspaceThread) {
  auto handle = start({":memory:"});
  EXPECT_TRUE(handle.in_memory());
  EXPECT_EQ(workspace_threads(), std::multiset<std::string>{"korvale-workspa"});
  for (const auto& route : kRoutes) {
    EXPECT_EQ(route.served_by(handle), "korvale-workspa") << route.command;
  }
  EXPECT_TRUE(handle.close());
}

TEST_F(WorkspaceRuntime, OnlyTheExactInMemoryTextSelectsInMemoryMode) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());  // the padded text names a file here
  auto handle = start({" :memory:"});
  EXPECT_FALSE(handle.in_memory());
  EXPECT_EQ(served_by<Of<calls::BuildDictionarySearchIndexChunk>>(handle), "korvale-index");
  EXPECT_TRUE(handle.close());
  std::filesystem::current_path(previous);
}

// --- replies --------------------------------------------------------------------------------

TEST_F(WorkspaceRuntime, AStoreErrorComesBackAsThatCommandsApiError) {
  auto handle = start({":memory:"});
  auto conflict = handle.request<probe::FailWith<Of<calls::UpdateLearningItem>>>(
      CoreError::revision_conflict("LEARNING_ITEM", "0190c4f2-0000-7000-8000-000000000001", 3, 4));
  ASSERT_FALSE(conflict);
  EXPECT_EQ(
      conflict.error(),
      (ApiError{
          "INVALID_ARGUMENT", "数据已在其他操作中更新",
          R"({"actualRevision":4,"entityId":"0190c4f2-0000-7000-8000-000000000001",)"
          R"("entityType":"LEARNING_ITEM","expectedRevision":3,"reason":"REVISION_CONFLICT"})",
          false}));

  auto busy_store = handle.request<probe::FailWith<Of<calls::SubmitReview>>>(
      CoreError::database_operation("读取复习卡失败").retryable_if(true));
  ASSERT_FALSE(busy_store);
  EXPECT_EQ(busy_store.error(),
            (ApiError{"DATABASE_OPERATION_FAILED", "读取复习卡失败", "{}", true}));

  EXPECT_EQ(handle.request<probe::Echo<Of<calls::SubmitReview>>>(7), 7);
  EXPECT_TRUE(handle.close());
}

TEST_F(WorkspaceRuntime, AFaultInsideAnArmIsAnInternalErrorAndTheLaneGoesOn) {
  auto handle = start(file_config());
  auto foreground = handle.request<probe::Throw<Of<calls::GetStudyQueue>>>({});
  auto index = handle.request<probe::Throw<Of<calls::BuildDictionarySearchIndexChunk>>>({});
  for (const auto& reply : {foreground, index}) {
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, "INTERNAL");
    EXPECT_FALSE(reply.error().retryable);
  }
  EXPECT_EQ(handle.request<probe::Echo<Of<calls::GetStudyQueue>>>(1), 1);
  EXPECT_EQ(handle.request<probe::Echo<Of<calls::BuildDictionarySearchIndexChunk>>>(2), 2);
  EXPECT_TRUE(handle.close());
}

// --- a full lane ----------------------------------------------------------------------------

// Blocks the lane of K with one command at a gate, then offers `queued + 1` more commands at once:
// exactly one of them finds the lane full. Returns the replies of all of them once the gate opens.
template <class K>
void expect_one_busy_beyond_capacity(const WorkspaceHandle& handle, int queued) {
  auto gate = std::make_shared<Gate>();
  auto blocker =
      std::async(std::launch::async, [&] { return handle.request<probe::WaitAtGate<K>>(gate); });
  gate->await_arrivals(1);

  std::vector<std::future<Reply<int>>> offers;
  for (int i = 0; i <= queued; ++i) {
    offers.push_back(
        std::async(std::launch::async, [&handle, i] { return handle.request<probe::Echo<K>>(i); }));
  }
  // The refused offer is answered while the gate is still shut.
  int busy = -1;
  while (busy < 0) {
    for (int i = 0; i <= queued && busy < 0; ++i) {
      if (offers[i].wait_for(1ms) == std::future_status::ready) busy = i;
    }
  }
  auto refused = offers[busy].get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (ApiError{"WORKSPACE_BUSY", "霁岚英语工作区请求繁忙，请稍后重试", "{}", true}));

  gate->open();
  EXPECT_TRUE(blocker.get());
  for (int i = 0; i <= queued; ++i) {
    if (i != busy) {
      EXPECT_EQ(offers[i].get(), i);
    }
  }
}

TEST_F(WorkspaceRuntime, AFullIndexLaneAnswersBusyWhileOtherLanesGoOn) {
  auto handle = start(file_config());
  auto gate = std::make_shared<Gate>();
  auto building = std::async(std::launch::async, [&] {
    return handle.request<probe::WaitAtGate<Of<calls::BuildDictionarySearchIndexChunk>>>(gate);
  });
  gate->await_arrivals(1);
  EXPECT_EQ(handle.request<probe::Echo<Of<calls::LookupDictionaryResource>>>(5), 5);
  EXPECT_EQ(handle.request<probe::Echo<Of<calls::SubmitReview>>>(6), 6);
  gate->open();
  EXPECT_TRUE(building.get());

  expect_one_busy_beyond_capacity<Of<calls::BuildDictionarySearchIndexChunk>>(handle, 1);
  expect_one_busy_beyond_capacity<probe::IndexVideoExampleChunk>(handle, 2);
  EXPECT_TRUE(handle.close());
}

TEST_F(WorkspaceRuntime, TheForegroundLaneHoldsSixtyFourWaitingCommands) {
  auto handle = start(file_config());
  expect_one_busy_beyond_capacity<Of<calls::GetStudyQueue>>(handle, 64);
  EXPECT_TRUE(handle.close());
}

// --- closing --------------------------------------------------------------------------------

TEST_F(WorkspaceRuntime, CloseEndsEveryThreadAndLaterRequestsAnswerClosed) {
  auto handle = start(file_config());
  ASSERT_TRUE(handle.close());
  // The queue threads are joined before the foreground's Close is answered.
  for (const auto& name : workspace_threads()) EXPECT_EQ(name, "korvale-workspa");
  EXPECT_TRUE(handle.is_closed());
  EXPECT_TRUE(handle.close());  // a second close does nothing

  const ApiError closed{"WORKSPACE_CLOSED", "霁岚英语工作区已关闭", "{}", false};
  EXPECT_EQ(handle.request<probe::Echo<Of<calls::SubmitReview>>>(1), std::unexpected(closed));
  EXPECT_EQ(handle.request<probe::Echo<Of<calls::LookupDictionaryResource>>>(1),
            std::unexpected(closed));
}

TEST_F(WorkspaceRuntime, ASecondCloseReturnsAtOnceWhileTheFirstStillWaits) {
  auto handle = start(file_config());
  auto gate = std::make_shared<Gate>();
  auto busy = std::async(std::launch::async, [&] {
    return handle.request<probe::WaitAtGate<Of<calls::GetReviewQueue>>>(gate);
  });
  gate->await_arrivals(1);
  auto first = std::async(std::launch::async, [&] { return handle.close(); });
  while (!handle.is_closed()) std::this_thread::sleep_for(1ms);

  EXPECT_TRUE(handle.close());
  EXPECT_EQ(first.wait_for(20ms), std::future_status::timeout);  // its Close waits behind `busy`
  gate->open();
  EXPECT_TRUE(busy.get());  // a command taken before Close is still answered
  EXPECT_TRUE(first.get());
}

TEST_F(WorkspaceRuntime, AHandleReleasedWithoutCloseLetsItsThreadsEnd) {
  auto handle = start(file_config());
  EXPECT_EQ(handle.request<probe::Echo<Of<calls::ListLearningItems>>>(3), 3);
  { auto released = std::move(handle); }
  EXPECT_TRUE(workspace_threads_end());
}

// --- slow commands --------------------------------------------------------------------------

TEST(SlowCommandLog, CountsWholeMillisecondsRoundedDown) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(elapsed_whole_ms(nanoseconds(99'999'999)), 99);
  EXPECT_EQ(elapsed_whole_ms(nanoseconds(100'000'000)), 100);
  EXPECT_EQ(elapsed_whole_ms(nanoseconds(1'005'900'000)), 1005);
  EXPECT_EQ(slow_command_line("GetStudyQueue", 135, "foreground"),
            "slow GetStudyQueue 135ms queue=foreground");
}

TEST_F(WorkspaceRuntime, SlowCommandsAreLoggedWithTheirLane) {
  std::vector<std::string> lines;  // the sink runs under the log's own lock
  auto previous =
      logging::set_sink([&](logging::Level level, std::string_view target, std::string_view text) {
        if (level == logging::Level::Info && target == "KorvaleWorkspace") lines.emplace_back(text);
      });
  {
    auto handle = start(file_config());
    EXPECT_TRUE(handle.request<probe::SleepFor<Of<calls::GetStudyQueue>>>(110ms));
    EXPECT_TRUE(handle.request<probe::SleepFor<probe::IndexVideoExampleChunk>>(105ms));
    EXPECT_TRUE(handle.request<probe::SleepFor<Of<calls::SubmitReview>>>(1ms));
    EXPECT_TRUE(handle.close());  // every lane's last timer has ended before close returns
  }
  logging::set_sink(std::move(previous));
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  std::sort(lines.begin(), lines.end());  // two lanes log independently
  // A loaded machine may stretch the sleeps, so only their lower bound is certain.
  const auto expect_line = [](const std::string& line, const std::string& name, int at_least_ms,
                              const std::string& queue) {
    // "slow <name> <digits>ms queue=<queue>", read by hand: std::regex trips GCC's
    // -Wmaybe-uninitialized under the sanitizers.
    const std::string head = "slow " + name + " ";
    const std::string tail = "ms queue=" + queue;
    ASSERT_TRUE(line.starts_with(head) && line.ends_with(tail)) << line;
    const std::string digits = line.substr(head.size(), line.size() - head.size() - tail.size());
    ASSERT_TRUE(!digits.empty() && std::ranges::all_of(digits, [](char c) {
      return c >= '0' && c <= '9';
    })) << line;
    EXPECT_GE(std::stoi(digits), at_least_ms) << line;
  };
  expect_line(lines[0], "GetStudyQueue", 110, "foreground");
  expect_line(lines[1], "IndexVideoExampleChunk", 105, "korvale-video-examples");
}

}  // namespace
}  // namespace korvale::workspace
