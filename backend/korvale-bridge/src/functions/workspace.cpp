#include "functions/workspace.hpp"

#include <string>

#include "call/call_fault.hpp"
#include "call/job_pool.hpp"
#include "call/workspace_handles.hpp"
#include "logging/log.hpp"

namespace korvale::bridge::functions {

Reply<void> Function<calls::InitApp>::job() {
  if (!install_trace_hook()) {
    logging::write(logging::Level::Debug, "korvale_bridge",
                   std::string("init_app: stack trace set-up skipped, ") + kBacktraceVariable +
                       " is already set");
  }
  return {};
}

Reply<NewWorkspaceHandle> Function<calls::OpenWorkspace>::job(workspace::WorkspaceConfig& config) {
  // Imports compress on the pool beside the call that waits for them.
  auto started = workspace::start_workspace(std::move(config), &JobPool::shared());
  if (!started) return std::unexpected(started.error());
  auto cell = std::make_shared<WorkspaceCell>(std::move(*started));
  const auto id = workspace_handles().register_cell(std::move(cell));
  // Only after the ids wrapped round can the next one still be taken; the new workspace is
  // dropped with its cell.
  if (!id) raise_fault("the next workspace handle id is still registered");
  return NewWorkspaceHandle{*id};
}

Reply<void> Function<calls::CloseWorkspace>::job(const WorkspaceHandle& workspace) {
  return workspace.close();
}

}  // namespace korvale::bridge::functions
