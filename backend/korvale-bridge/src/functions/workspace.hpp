// The functions that bring the library and a workspace up and down. They run on the job pool
// without a command of their own:
// - init_app prepares the library's failure reporting once per process, before any other call;
// - open_workspace starts a workspace on the learning database and answers with its handle,
//   registered with one reference that belongs to the caller;
// - close_workspace stops the workspace's threads; the handle stays registered, and every later
//   command through it answers WORKSPACE_CLOSED.
#pragma once

#include "functions/function.hpp"

namespace korvale::bridge::functions {

// Always answers success. Installs the hook that records the stack trace of every later failure,
// so that fault replies carry it.
template <>
struct Function<calls::InitApp> {
  static Reply<void> job();
};

// Answers the new handle, or the ApiError of the start-up.
template <>
struct Function<calls::OpenWorkspace> {
  static Reply<NewWorkspaceHandle> job(workspace::WorkspaceConfig& config);
};

// WORKSPACE_CLOSED when a lane's thread was already gone. Closing twice is harmless.
template <>
struct Function<calls::CloseWorkspace> {
  static Reply<void> job(const WorkspaceHandle& workspace);
};

}  // namespace korvale::bridge::functions

template <>
struct korvale::bridge::wire::Record<korvale::workspace::WorkspaceConfig> {
  using T = korvale::workspace::WorkspaceConfig;
  static constexpr auto fields = std::tuple{&T::database_path, &T::builtin_dictionary_database_path,
                                            &T::app_dictionary_directory};
};
