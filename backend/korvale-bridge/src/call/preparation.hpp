// The preparations of the functions, derived from their declarations (functions/function.hpp):
// - a function served by a workspace command reads the handle reference and its arguments; its
//   task checks the arguments under the handle's shared lock, offers the command to the
//   workspace and answers its outcome;
// - a function served by a job reads the handle reference where it takes one, then its
//   arguments; its task checks them and runs the job (under the handle's shared lock when it has
//   a handle).
// An argument check that refuses answers its ApiError at once, also when the workspace is closed
// or its lanes are full.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "call/call.hpp"
#include "functions/function.hpp"

namespace korvale::bridge {

namespace detail {

template <class Declaration, class Arguments>
std::optional<ApiError> refusal(const Arguments& arguments) {
  if constexpr (requires { Declaration::check; }) {
    return std::apply(Declaration::check, arguments);
  } else {
    return std::nullopt;
  }
}

template <class Job>
struct JobParameters;
template <class R, class... Args>
struct JobParameters<R (*)(Args...)> {
  using Outcome = R;
  using All = std::tuple<std::remove_cvref_t<Args>...>;
};

template <class Tuple>
struct SplitHandle;
template <class Handle, class... Rest>
struct SplitHandle<std::tuple<Handle, Rest...>> {
  using HandleType = Handle;
  using Arguments = std::tuple<Rest...>;
};

// The wire arguments of a job: its parameters after the handle, where it takes one.
template <class Job, bool TakesHandle>
struct JobArguments {
  using type = typename Job::All;
};
template <class Job>
struct JobArguments<Job, true> {
  using type = typename SplitHandle<typename Job::All>::Arguments;
};

}  // namespace detail

// A declaration served by `static std::expected<R, ApiError> job(...)`; with a handle, the job's
// first parameter is the handle, the rest are the arguments in wire order.
template <class Declaration, bool TakesHandle>
CallTask prepare_job(CallContext& call) {
  using Job = detail::JobParameters<decltype(&Declaration::job)>;
  if constexpr (TakesHandle) {
    using Split = detail::SplitHandle<typename Job::All>;
    using Handle = typename Split::HandleType;
    auto handle = call.read_handle<Handle>();
    auto arguments = call.read<typename Split::Arguments>();
    return [handle = std::move(handle), arguments = std::move(arguments)]() mutable {
      return outcome_reply(handle.with_shared_lock([&](Handle& target) -> typename Job::Outcome {
        if (auto refused = detail::refusal<Declaration>(arguments)) {
          return std::unexpected(std::move(*refused));
        }
        return std::apply([&](auto&... values) { return Declaration::job(target, values...); },
                          arguments);
      }));
    };
  } else {
    auto arguments = call.read<typename Job::All>();
    return [arguments = std::move(arguments)]() mutable {
      if (auto refused = detail::refusal<Declaration>(arguments)) return error_reply(*refused);
      return outcome_reply(std::apply(Declaration::job, arguments));
    };
  }
}

template <class Call>
CallTask prepare_function(CallContext& call) {
  using functions::Function;
  using workspace::WorkspaceHandle;
  if constexpr (functions::ServedByCommand<Call>) {
    static_assert(Call::takes_handle, "a workspace command needs the workspace handle");
    using Command = functions::Command<Call>;
    auto handle = call.read_handle<WorkspaceHandle>();
    auto arguments = call.read<typename Command::Request>();
    return [handle = std::move(handle), arguments = std::move(arguments)]() mutable {
      return outcome_reply(handle.with_shared_lock(
          [&](WorkspaceHandle& workspace) -> workspace::Reply<typename Command::Response> {
            if (auto refused = detail::refusal<Function<Call>>(arguments)) {
              return std::unexpected(std::move(*refused));
            }
            return workspace.request<Command>(std::move(arguments));
          }));
    };
  } else if constexpr (functions::ServedByJob<Call>) {
    using Job = detail::JobParameters<decltype(&Function<Call>::job)>;
    using Arguments = typename detail::JobArguments<Job, Call::takes_handle>::type;
    static_assert(wire::same_wire_shape<Arguments, typename Call::Arguments>,
                  "the job takes the call's arguments in their wire shape");
    static_assert(wire::same_wire_shape<typename Job::Outcome::value_type, typename Call::Reply>,
                  "the job answers the call's reply in its wire shape");
    return prepare_job<Function<Call>, Call::takes_handle>(call);
  } else {
    static_assert(functions::ServedByJob<Call>, "every call has its function declaration");
  }
}

}  // namespace korvale::bridge
