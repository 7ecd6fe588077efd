// The workspace: one thread that owns the workspace database's store connections and serves the
// foreground lane, four queue threads that serve dictionary indexing, dictionary resources,
// resource diagnostics and video examples on connections of their own, and the handle through which
// the call interface's job threads reach them.
//
// A request method puts its command on the command's lane without waiting and blocks on the
// command's one-shot reply. A full lane answers WORKSPACE_BUSY at once (retryable); a closed
// workspace, or a lane whose thread has ended, answers WORKSPACE_CLOSED. Nothing in the handle
// changes after start-up except the closed flag, so any number of threads may use one handle at
// once through a shared reference.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "parallel/executor.hpp"
#include "workspace/api_error.hpp"
#include "workspace/command.hpp"
#include "workspace/command_loop.hpp"

namespace korvale::workspace {

struct WorkspaceConfig {
  // The workspace database file; the exact text ":memory:" selects in-memory mode, in which every
  // store shares one database that lives as long as the workspace and no queue thread runs.
  std::string database_path;
  std::optional<std::string> builtin_dictionary_database_path;
  std::optional<std::string> app_dictionary_directory;
};

class WorkspaceHandle;

// Checks the configuration, starts the workspace thread and waits until it has opened every store
// and started its queue threads. The first failing step's error is returned and nothing of the
// workspace stays behind. With an executor (the call interface's job pool), the stores spread the
// work that allows it over the executor's threads; it must outlive the workspace.
Reply<WorkspaceHandle> start_workspace(WorkspaceConfig config,
                                       parallel::Executor* executor = nullptr);

class WorkspaceHandle {
 public:
  WorkspaceHandle(WorkspaceHandle&&) noexcept = default;
  WorkspaceHandle& operator=(WorkspaceHandle&&) noexcept = default;
  WorkspaceHandle(const WorkspaceHandle&) = delete;
  WorkspaceHandle& operator=(const WorkspaceHandle&) = delete;
  // Releasing a handle that was not closed lets every thread finish the commands still queued on
  // its lane, then shut down on its own; nobody waits for that.
  ~WorkspaceHandle() = default;

  // Shuts the queue lanes down (index, resources, diagnostics, video examples), then the
  // foreground lane, each by a Close that is answered once its thread has released its stores.
  // Success means no thread and no connection of the workspace is left. A second call returns
  // success at once. A lane whose thread is already gone answers WORKSPACE_CLOSED.
  Reply<void> close() const;

  bool is_closed() const { return closed_->load(std::memory_order_acquire); }
  bool in_memory() const { return !index_sender_.has_value(); }

  // The request path of every command: offer the command to its lane, wait for the answer.
  // Commands whose own lane is absent (in-memory mode) go to the foreground lane. The functions of
  // the call interface reach it through functions::call (functions/function.hpp).
  template <CommandSpec Spec>
  Reply<typename Spec::Response> request(typename Spec::Request request) const;

 private:
  friend Reply<WorkspaceHandle> start_workspace(WorkspaceConfig config,
                                                parallel::Executor* executor);
  WorkspaceHandle(LaneSenderOfCommands foreground, std::optional<LaneSenderOfCommands> index,
                  std::optional<LaneSenderOfCommands> resources,
                  std::optional<LaneSenderOfCommands> diagnostics,
                  std::optional<LaneSenderOfCommands> video_examples);

  const LaneSenderOfCommands& sender_for(LaneId lane) const;

  LaneSenderOfCommands foreground_sender_;
  std::optional<LaneSenderOfCommands> index_sender_;
  std::optional<LaneSenderOfCommands> resources_sender_;
  std::optional<LaneSenderOfCommands> diagnostics_sender_;
  std::optional<LaneSenderOfCommands> video_examples_sender_;
  std::shared_ptr<std::atomic<bool>> closed_;
};

template <CommandSpec Spec>
Reply<typename Spec::Response> WorkspaceHandle::request(typename Spec::Request request) const {
  using Response = typename Spec::Response;
  if (is_closed()) return std::unexpected(workspace_closed_error());
  auto [reply_sender, reply_receiver] = make_reply_channel<Reply<Response>>();
  WorkspaceCommand command =
      std::make_unique<PackagedCommand<Spec>>(std::move(request), std::move(reply_sender));
  switch (sender_for(Spec::kind.lane).try_send(command)) {
    case Offer::Accepted:
      break;
    case Offer::Full:
      command.reset();
      return std::unexpected(is_closed() ? workspace_closed_error() : workspace_busy_error());
    case Offer::Disconnected:
      return std::unexpected(workspace_closed_error());
  }
  auto answer = reply_receiver.wait();
  if (!answer) return std::unexpected(workspace_closed_error());
  return std::move(*answer);
}

}  // namespace korvale::workspace
