// The workspace handles that the application holds by number, and the preparation of a function
// that runs one workspace command: it decodes the handle reference and the command's request, and
// its task sends the command through the handle under the handle's shared lock.
#pragma once

#include "bridge_generated/call.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::bridge {

using WorkspaceCell = HandleCell<workspace::WorkspaceHandle>;

inline HandleRegistry<workspace::WorkspaceHandle>& workspace_handles() {
  return handle_registry<workspace::WorkspaceHandle>();
}

template <workspace::CommandSpec Spec>
CallTask workspace_command_call(CallContext& call) {
  auto handle = call.read_handle<workspace::WorkspaceHandle>();
  auto request = call.read<typename Spec::Request>();
  return [handle = std::move(handle), request = std::move(request)]() mutable {
    auto outcome = handle.with_shared_lock([&](const workspace::WorkspaceHandle& workspace) {
      return workspace.request<Spec>(std::move(request));
    });
    return outcome_reply(outcome);
  };
}

}  // namespace korvale::bridge

// A command without a request reads nothing.
template <>
struct korvale::bridge::wire::Record<korvale::workspace::NoRequest> {
  static constexpr auto fields = std::tuple{};
};
