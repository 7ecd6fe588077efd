#include "workspace/workspace_stores.hpp"

#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {

Result<ForegroundStores> open_foreground_stores(const WorkspaceConfig&, bool) {
  return ForegroundStores{};
}

}  // namespace korvale::workspace
