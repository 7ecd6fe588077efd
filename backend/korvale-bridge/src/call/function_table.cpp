#include "call/function_table.hpp"

#include <array>

#include "call/preparation.hpp"
#include "functions/all.hpp"

namespace korvale::bridge {
namespace {

template <class... Calls>
consteval std::array<FunctionEntry, sizeof...(Calls)> sorted_entries(CallList<Calls...>) {
  std::array<FunctionEntry, sizeof...(Calls)> entries{
      FunctionEntry{Calls::name, Calls::takes_handle, &prepare_function<Calls>}...};
  for (size_t i = 1; i < entries.size(); ++i) {
    for (size_t j = i; j > 0 && entries[j].name < entries[j - 1].name; --j) {
      std::swap(entries[j], entries[j - 1]);
    }
  }
  return entries;
}

// In id order.
constexpr auto kFunctions = sorted_entries(AllCalls{});

consteval bool table_follows_the_ids() {
  for (size_t i = 0; i < kFunctions.size(); ++i) {
    if (kFunctions[i].name != kFunctionNames[i]) return false;
  }
  return kFunctions.size() == static_cast<size_t>(kFunctionCount);
}
static_assert(table_follows_the_ids(), "a function's id is its position in byte order");

}  // namespace

const FunctionEntry* find_function(int32_t id) {
  if (id < 1 || id > kFunctionCount) return nullptr;
  return &kFunctions[static_cast<size_t>(id - 1)];
}

}  // namespace korvale::bridge
