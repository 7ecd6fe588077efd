// The functions of the call interface, one declaration each.
//
// Adding a call is:
// 1. Its records and its Signature (name, module, handle flag, argument and reply records) in the
//    module's header of the wire library (backend/korvale-wire/include/wire/<module>.hpp); the id
//    follows from the name.
// 2. One declaration here, in the module's header of this folder, specialising Function for the
//    signature:
//
//      // get_review_preferences: the saved review settings.
//      template <>
//      struct Function<calls::GetReviewPreferences> {
//        static Result<learning::ReviewPreferences> run(WorkerStores& stores);
//      };
//
//    `run` is the store operation: it runs as a workspace command on the lane's thread, with
//    that thread's stores and the decoded arguments in wire order, and answers the store's own
//    records. Optional members:
//      static constexpr LaneId lane = LaneId::Index;         // default: the foreground lane
//      static constexpr std::string_view command = "Lookup";  // the command's name in the slow
//                                                              // log; default: the call's name in
//                                                              // UpperCamelCase
//      static Refusal check(const Args&... arguments);        // runs in the call's job before the
//                                                              // workspace is reached
//    A function that does not reach a store through the workspace declares
//      static Reply<R> job(Args... arguments);                 // or job(WorkspaceHandle&, ...)
//    instead of `run`; it runs on the job pool.
//    The store's records must have the wire shape of the signature's records (a compile-time
//    check): the store's record types bind onto the wire in records/.
// 3. Its tests: through the exports (tests/api) and, for the store operation, through the
//    workspace (tests/workspace, with functions::call).
// The function table, the command kind and the dispatch follow from the declaration; the module
// header must be included by functions/all.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "wire/api_error.hpp"
#include "wire/calls.hpp"
#include "workspace/command.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::bridge::functions {

using korvale::Result;
using korvale::Status;
using workspace::LaneId;
using workspace::Reply;
using workspace::WorkerStores;
using workspace::WorkspaceHandle;

// No value: the arguments may go on. A value: the error the call answers instead.
using Refusal = std::optional<ApiError>;

// The declaration of one function; every call of the interface has one (a compile-time check).
template <class Call>
struct Function {
  static constexpr bool unserved = true;
};

template <class Call>
concept Served = !requires {
  Function<Call>::unserved;
};
template <class Call>
concept ServedByCommand = Served<Call> && requires {
  &Function<Call>::run;
};
template <class Call>
concept ServedByJob = Served<Call> && requires {
  &Function<Call>::job;
};

namespace detail {

template <class Signature>
struct Parameters;
template <class R, class... Args>
struct Parameters<R (*)(Args...)> {
  using Result = R;
  using All = std::tuple<std::remove_cvref_t<Args>...>;
};

template <class Tuple>
struct DropFirst;
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using type = std::tuple<Rest...>;
};

template <class Outcome>
struct ValueOf;
template <class T, class E>
struct ValueOf<std::expected<T, E>> {
  using type = T;
};

// "get_review_preferences" -> "GetReviewPreferences", in static storage.
template <size_t N>
consteval auto upper_camel(std::string_view name) {
  std::array<char, N> text{};
  size_t size = 0;
  bool upper = true;
  for (const char c : name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    text[size++] = upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return text;
}

template <class Call>
inline constexpr auto kUpperCamelName = upper_camel<Call::name.size()>(Call::name);

template <class Call>
consteval std::string_view command_name() {
  if constexpr (requires { Function<Call>::command; }) {
    return Function<Call>::command;
  } else {
    const auto& text = kUpperCamelName<Call>;
    size_t size = 0;
    while (size < text.size() && text[size] != '\0') ++size;
    return std::string_view(text.data(), size);
  }
}

template <class Call>
consteval LaneId lane() {
  if constexpr (requires { Function<Call>::lane; }) {
    return Function<Call>::lane;
  } else {
    return LaneId::Foreground;
  }
}

}  // namespace detail

// The workspace command of a function served by `run`: its kind, its request (the decoded
// arguments in wire order, as the store operation takes them) and its response.
template <class Call>
requires ServedByCommand<Call>
struct Command {
  using Run = detail::Parameters<decltype(&Function<Call>::run)>;
  using Request = typename detail::DropFirst<typename Run::All>::type;
  using Response = typename detail::ValueOf<typename Run::Result>::type;
  static constexpr workspace::CommandKind kind{detail::command_name<Call>(), detail::lane<Call>()};

  static Result<Response> run(WorkerStores& stores, Request& request) {
    return std::apply([&](auto&... arguments) { return Function<Call>::run(stores, arguments...); },
                      request);
  }

  static_assert(wire::same_wire_shape<Request, typename Call::Arguments>,
                "the store operation takes the call's arguments in their wire shape");
  static_assert(wire::same_wire_shape<Response, typename Call::Reply>,
                "the store operation answers the call's reply in its wire shape");
};

namespace detail {

template <class Call, class Request = typename Command<Call>::Request>
struct Caller;
template <class Call, class... Arguments>
struct Caller<Call, std::tuple<Arguments...>> {
  static Reply<typename Command<Call>::Response> call(const WorkspaceHandle& workspace,
                                                      Arguments... arguments) {
    return workspace.request<Command<Call>>(
        typename Command<Call>::Request{std::move(arguments)...});
  }
};

}  // namespace detail

// Runs a function's command on a workspace, without its argument check:
// call<calls::SubmitReview>(workspace, request). The arguments are those of the store operation,
// in wire order.
template <class Call>
inline constexpr auto call = &detail::Caller<Call>::call;

}  // namespace korvale::bridge::functions
