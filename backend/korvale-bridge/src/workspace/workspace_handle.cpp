#include "workspace/workspace_handle.hpp"

#include <system_error>
#include <thread>

#include "text/unicode.hpp"
#include "workspace/thread_name.hpp"
#include "workspace/workspace_thread.hpp"

namespace korvale::workspace {

namespace {

constexpr std::string_view kInMemoryPath = ":memory:";

bool blank(std::string_view text) {
  return text::trim(text).empty();
}

// The blank checks of start-up, in their order. The trimmed text serves only this test; the paths
// are used afterwards exactly as given.
Reply<void> check_config(const WorkspaceConfig& config) {
  if (blank(config.database_path)) {
    return std::unexpected(invalid_argument_error("工作区数据库路径不能为空"));
  }
  if (config.builtin_dictionary_database_path && blank(*config.builtin_dictionary_database_path)) {
    return std::unexpected(invalid_argument_error("内置词典数据库路径不能为空"));
  }
  if (config.app_dictionary_directory && blank(*config.app_dictionary_directory)) {
    return std::unexpected(invalid_argument_error("应用词典目录路径不能为空"));
  }
  return {};
}

// Sends Close on one lane, waiting while the lane is full, and waits for its answer. False when
// the lane's thread is gone or dropped the Close unanswered.
bool close_lane(const LaneSenderOfCommands& lane) {
  auto [reply_sender, reply_receiver] = make_reply_channel<Reply<void>>();
  if (!lane.send(std::make_unique<CloseCommand>(std::move(reply_sender)))) return false;
  return reply_receiver.wait().has_value();
}

}  // namespace

Reply<WorkspaceHandle> start_workspace(WorkspaceConfig config, parallel::Executor* executor) {
  if (auto checked = check_config(config); !checked) return std::unexpected(checked.error());

  auto [foreground_sender, foreground_receiver] =
      make_lane<WorkspaceCommand>(lane_capacity(LaneId::Foreground));
  auto [index_sender, index_receiver] = make_lane<WorkspaceCommand>(lane_capacity(LaneId::Index));
  auto [resources_sender, resources_receiver] =
      make_lane<WorkspaceCommand>(lane_capacity(LaneId::Resources));
  auto [diagnostics_sender, diagnostics_receiver] =
      make_lane<WorkspaceCommand>(lane_capacity(LaneId::Diagnostics));
  auto [video_sender, video_receiver] =
      make_lane<WorkspaceCommand>(lane_capacity(LaneId::VideoExamples));

  const bool in_memory = config.database_path == kInMemoryPath;
  auto [readiness_sender, readiness_receiver] = make_reply_channel<Reply<void>>();

  try {
    std::jthread thread(
        run_workspace_thread,
        WorkspaceThreadStart{
            .config = std::move(config),
            .in_memory = in_memory,
            .executor = executor,
            .lanes = LaneReceivers{std::move(foreground_receiver), std::move(index_receiver),
                                   std::move(resources_receiver), std::move(diagnostics_receiver),
                                   std::move(video_receiver)},
            .readiness = std::move(readiness_sender),
        });
    name_thread(thread, lane_thread_name(LaneId::Foreground));
    thread.detach();  // nothing ever joins the workspace thread; close() waits for its answer
  } catch (const std::system_error&) {
    return std::unexpected(internal_error("无法启动霁岚英语工作区"));
  }

  auto ready = readiness_receiver.wait();
  if (!ready) return std::unexpected(internal_error("霁岚英语工作区启动时意外退出"));
  if (!*ready) return std::unexpected(std::move(ready->error()));

  if (in_memory) {
    return WorkspaceHandle(std::move(foreground_sender), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt);
  }
  return WorkspaceHandle(std::move(foreground_sender), std::move(index_sender),
                         std::move(resources_sender), std::move(diagnostics_sender),
                         std::move(video_sender));
}

WorkspaceHandle::WorkspaceHandle(LaneSenderOfCommands foreground,
                                 std::optional<LaneSenderOfCommands> index,
                                 std::optional<LaneSenderOfCommands> resources,
                                 std::optional<LaneSenderOfCommands> diagnostics,
                                 std::optional<LaneSenderOfCommands> video_examples)
    : foreground_sender_(std::move(foreground)),
      index_sender_(std::move(index)),
      resources_sender_(std::move(resources)),
      diagnostics_sender_(std::move(diagnostics)),
      video_examples_sender_(std::move(video_examples)),
      closed_(std::make_shared<std::atomic<bool>>(false)) {}

const LaneSenderOfCommands& WorkspaceHandle::sender_for(LaneId lane) const {
  const std::optional<LaneSenderOfCommands>* own = nullptr;
  switch (lane) {
    case LaneId::Foreground:
      return foreground_sender_;
    case LaneId::Index:
      own = &index_sender_;
      break;
    case LaneId::Resources:
      own = &resources_sender_;
      break;
    case LaneId::Diagnostics:
      own = &diagnostics_sender_;
      break;
    case LaneId::VideoExamples:
      own = &video_examples_sender_;
      break;
  }
  return own->has_value() ? **own : foreground_sender_;
}

Reply<void> WorkspaceHandle::close() const {
  if (closed_->exchange(true, std::memory_order_acq_rel)) return {};
  for (const auto* lane :
       {&index_sender_, &resources_sender_, &diagnostics_sender_, &video_examples_sender_}) {
    if (lane->has_value() && !close_lane(**lane)) return std::unexpected(workspace_closed_error());
  }
  if (!close_lane(foreground_sender_)) return std::unexpected(workspace_closed_error());
  return {};
}

}  // namespace korvale::workspace
