// Workspace functions whose arguments are checked in the call's job before anything is offered to
// the workspace: the arguments of the method, in its parameter order, are decoded after the handle
// reference; under the handle's shared lock the check reads them, and only when it accepts them
// are they moved into the method. A refusal answers INVALID_ARGUMENT at once, also when the
// workspace is closed or its lanes are full.
#pragma once

#include <optional>
#include <tuple>
#include <utility>

#include "bridge_generated/call.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::bridge::api {

// `Check` takes the decoded arguments by const reference and answers std::optional<ApiError>.
// The outcome has the method's type either way.
template <auto Method, auto Check, class Arguments>
auto checked_outcome(workspace::WorkspaceHandle& workspace, Arguments& arguments) {
  const auto call_method = [&] {
    return std::apply([&](auto&... values) { return (workspace.*Method)(std::move(values)...); },
                      arguments);
  };
  using Outcome = decltype(call_method());
  if (auto refused = std::apply(Check, std::as_const(arguments))) {
    return Outcome(std::unexpect, std::move(*refused));
  }
  return call_method();
}

template <auto Method, auto Check>
CallTask checked_workspace_call(CallContext& call) {
  using Traits = detail::MethodTraits<decltype(Method)>;
  auto handle = call.read_handle<workspace::WorkspaceHandle>();
  auto arguments = detail::DecodeArguments<typename Traits::Arguments>::from(call);
  return [handle = std::move(handle), arguments = std::move(arguments)]() mutable {
    return outcome_reply(handle.with_shared_lock([&](workspace::WorkspaceHandle& workspace) {
      return checked_outcome<Method, Check>(workspace, arguments);
    }));
  };
}

}  // namespace korvale::bridge::api
