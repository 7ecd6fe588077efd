// Every call of the interface, and its id: the 1-based position of its name when the names of all
// calls are sorted by their bytes. Adding a call renumbers the calls behind it, which is why the
// content hash exists; both sides must be built from the same declarations.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "wire/call.hpp"
#include "wire/dictionary.hpp"
#include "wire/initialization.hpp"
#include "wire/learning.hpp"
#include "wire/library.hpp"
#include "wire/local_services.hpp"
#include "wire/review.hpp"
#include "wire/sync.hpp"
#include "wire/workspace.hpp"

namespace korvale::bridge {

inline constexpr int32_t kContentHash = 0x0BF3EBCC;
inline constexpr int32_t kFunctionCount = 109;

using AllCalls = JoinCalls<calls::InitializationCalls, calls::WorkspaceCalls, calls::LearningCalls,
                           calls::ReviewCalls, calls::DictionaryCalls, calls::LibraryCalls,
                           calls::SyncCalls, calls::LocalServiceCalls>::type;

namespace detail {

template <class... Calls>
consteval auto sorted_names(CallList<Calls...>) {
  std::array<std::string_view, sizeof...(Calls)> names{Calls::name...};
  for (size_t i = 1; i < names.size(); ++i) {  // insertion sort: a hundred names, once
    for (size_t j = i; j > 0 && names[j] < names[j - 1]; --j) std::swap(names[j], names[j - 1]);
  }
  return names;
}

}  // namespace detail

// The names of all calls in id order.
inline constexpr auto kFunctionNames = detail::sorted_names(AllCalls{});

// The id of a call, 1 to 109.
template <class Call>
consteval int32_t function_id() {
  for (size_t i = 0; i < kFunctionNames.size(); ++i) {
    if (kFunctionNames[i] == Call::name) return static_cast<int32_t>(i + 1);
  }
  throw "a call that is not among AllCalls";
}

namespace detail {

consteval bool names_strictly_ascending() {
  for (size_t i = 1; i < kFunctionNames.size(); ++i) {
    if (!(kFunctionNames[i - 1] < kFunctionNames[i])) return false;
  }
  return true;
}

template <class... Calls>
consteval int32_t calls_with_a_handle(CallList<Calls...>) {
  return (0 + ... + (Calls::takes_handle ? 1 : 0));
}

}  // namespace detail

static_assert(kFunctionNames.size() == kFunctionCount, "the interface has 109 calls");
static_assert(detail::names_strictly_ascending(), "no two calls share a name");
static_assert(detail::calls_with_a_handle(AllCalls{}) == 89,
              "twenty calls take no workspace handle");
// The ids both sides have always used: the first, the last and a few in between.
static_assert(kFunctionNames.front() == "apply_pending_sync_domain_events");
static_assert(function_id<calls::CloseWorkspace>() == 6);
static_assert(function_id<calls::GetReviewPreferences>() == 22);
static_assert(function_id<calls::InitApp>() == 35);
static_assert(function_id<calls::OpenWorkspace>() == 71);
static_assert(function_id<calls::ScanDictionaryDirectory>() == 92);
static_assert(kFunctionNames.back() == "upsert_dictionary_group");

}  // namespace korvale::bridge
