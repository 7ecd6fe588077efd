#include "api/workspace_calls.hpp"

#include "bridge_generated/job_pool.hpp"
#include "bridge_generated/workspace_handles.hpp"

namespace korvale::bridge {
namespace {

// A handle returned to the application: its id and the size its runtime accounts to it.
struct NewHandle {
  uint64_t id = 0;
  int32_t externalSize = kHandleExternalSize;
};

}  // namespace

template <>
struct wire::Record<workspace::WorkspaceConfig> {
  using T = workspace::WorkspaceConfig;
  static constexpr auto fields = std::tuple{&T::database_path, &T::builtin_dictionary_database_path,
                                            &T::app_dictionary_directory};
};
template <>
struct wire::Record<NewHandle> {
  static constexpr auto fields = std::tuple{&NewHandle::id, &NewHandle::externalSize};
};

namespace api {

CallTask prepare_open_workspace(CallContext& call) {
  auto config = call.read<workspace::WorkspaceConfig>();
  return [config = std::move(config)]() mutable {
    // Imports compress on the pool beside the call that waits for them.
    auto started = workspace::start_workspace(std::move(config), &JobPool::shared());
    if (!started) return error_reply(started.error());
    auto cell = std::make_shared<WorkspaceCell>(std::move(*started));
    const auto id = workspace_handles().register_cell(std::move(cell));
    // Only after the ids wrapped round can the next one still be taken; the new workspace is
    // dropped with its cell.
    if (!id) raise_fault("the next workspace handle id is still registered");
    return success_reply(NewHandle{*id});
  };
}

CallTask prepare_close_workspace(CallContext& call) {
  auto handle = call.read_handle<workspace::WorkspaceHandle>();
  return [handle = std::move(handle)]() mutable {
    return outcome_reply(handle.with_shared_lock(
        [](const workspace::WorkspaceHandle& workspace) { return workspace.close(); }));
  };
}

}  // namespace api
}  // namespace korvale::bridge
