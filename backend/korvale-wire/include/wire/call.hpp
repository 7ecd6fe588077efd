// What both sides of the call interface know of one call: its name (and so its id), the module
// the application's client files it under, whether a workspace handle reference comes first, the
// argument records in wire order and the reply record (void: nothing on success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace korvale::bridge {

// A text usable as a template argument.
template <size_t N>
struct CallText {
  char text[N]{};
  consteval CallText(const char (&literal)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = literal[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

enum class HandleArgument : bool { None, Workspace };

template <CallText Name, CallText Module, HandleArgument Handle, class ReplyRecord,
          class... ArgumentRecords>
struct Signature {
  static constexpr std::string_view name = Name.view();
  static constexpr std::string_view module = Module.view();
  static constexpr bool takes_handle = Handle == HandleArgument::Workspace;
  using Reply = ReplyRecord;
  using Arguments = std::tuple<ArgumentRecords...>;
};

template <class... Calls>
struct CallList {
  static constexpr size_t size = sizeof...(Calls);
};

template <class... Lists>
struct JoinCalls;
template <class... A>
struct JoinCalls<CallList<A...>> {
  using type = CallList<A...>;
};
template <class... A, class... B, class... Rest>
struct JoinCalls<CallList<A...>, CallList<B...>, Rest...> {
  using type = typename JoinCalls<CallList<A..., B...>, Rest...>::type;
};

namespace calls {
inline constexpr auto kHandle = HandleArgument::Workspace;
inline constexpr auto kNoHandle = HandleArgument::None;
}  // namespace calls

}  // namespace korvale::bridge
