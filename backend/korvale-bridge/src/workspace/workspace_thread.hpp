// The bodies of the workspace thread "korvale-workspace" and of its four queue threads.
#pragma once

#include "workspace/command_loop.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {

struct LaneReceivers {
  LaneReceiverOfCommands foreground;
  LaneReceiverOfCommands index;
  LaneReceiverOfCommands resources;
  LaneReceiverOfCommands diagnostics;
  LaneReceiverOfCommands video_examples;
};

struct WorkspaceThreadStart {
  WorkspaceConfig config;
  bool in_memory = false;
  parallel::Executor* executor = nullptr;
  LaneReceivers lanes;
  ReplySender<Reply<void>> readiness;
};

// Opens the stores, starts the queue threads (not in in-memory mode), reports readiness once, then
// serves the foreground lane. After the loop it releases the stores, joins the queue threads and
// only then answers the Close that ended the loop, if one did.
void run_workspace_thread(WorkspaceThreadStart start);

}  // namespace korvale::workspace
