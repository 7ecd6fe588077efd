// The functions that bring a workspace up and down: open_workspace (71) starts a workspace on the
// learning database and answers with its handle, registered with one reference that belongs to
// the caller; close_workspace (6) stops the workspace's threads. Both run on the job pool without
// a command of their own; the handle stays registered after closing, and every later command
// through it answers WORKSPACE_CLOSED.
#pragma once

#include "bridge_generated/call.hpp"

namespace korvale::bridge::api {

// Argument: WorkspaceConfig (database path, then two optional paths). Reply: the new handle
// (uint64 id, int32 144), or the ApiError of the start-up.
CallTask prepare_open_workspace(CallContext& call);

// Argument: the handle reference. Reply: nothing, or WORKSPACE_CLOSED when a lane's thread was
// already gone. Closing twice is harmless.
CallTask prepare_close_workspace(CallContext& call);

}  // namespace korvale::bridge::api
