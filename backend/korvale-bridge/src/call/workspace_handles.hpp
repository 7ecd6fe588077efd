// The workspace handles that the application holds by number.
#pragma once

#include "call/call.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::bridge {

using WorkspaceCell = HandleCell<workspace::WorkspaceHandle>;

inline HandleRegistry<workspace::WorkspaceHandle>& workspace_handles() {
  return handle_registry<workspace::WorkspaceHandle>();
}

}  // namespace korvale::bridge
