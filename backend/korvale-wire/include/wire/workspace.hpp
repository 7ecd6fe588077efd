// The workspace module: opening a workspace on the learning database and closing it. The handle
// travels by number: as an argument the uint64 id of a registered handle (one reference that the
// call gives back when it ends), as a result the id and the size the application's runtime
// accounts to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wire/call.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge {

struct WorkspaceConfig {
  std::string databasePath;
  std::optional<std::string> builtinDictionaryDatabasePath;
  std::optional<std::string> appDictionaryDirectory;
  bool operator==(const WorkspaceConfig&) const = default;
};
KORVALE_WIRE_RECORD(WorkspaceConfig, databasePath, builtinDictionaryDatabasePath,
                    appDictionaryDirectory);

// The external size every new handle reports.
inline constexpr int32_t kHandleExternalSize = 144;

// A handle returned to the application.
struct NewWorkspaceHandle {
  uint64_t id = 0;
  int32_t externalSize = kHandleExternalSize;
  bool operator==(const NewWorkspaceHandle&) const = default;
};
KORVALE_WIRE_RECORD(NewWorkspaceHandle, id, externalSize);

namespace calls {

using CloseWorkspace = Signature<"close_workspace", "workspace", kHandle, void>;
using OpenWorkspace =
    Signature<"open_workspace", "workspace", kNoHandle, NewWorkspaceHandle, WorkspaceConfig>;

using WorkspaceCalls = CallList<CloseWorkspace, OpenWorkspace>;

}  // namespace calls
}  // namespace korvale::bridge
