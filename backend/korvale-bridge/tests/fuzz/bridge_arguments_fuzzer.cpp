// Fuzzes the argument decoding of every function of the call interface: the first input byte picks
// the function, the second how many spare bytes the buffer holds beyond its data, and the rest are
// the encoded arguments (after a valid workspace handle reference where the function takes one).
// The call is prepared exactly as the call entry prepares it. The workspace behind the handle is
// closed, so the task of a function that takes the handle runs its argument checks (the dictionary
// calls check theirs before anything is offered to the workspace) and then answers
// WORKSPACE_CLOSED without touching a store; the tasks of the other functions are dropped unrun,
// since they would open workspaces or scan folders named by the input.
// Every input must end in a reply or a fault; the buffer is always freed and the handle's
// reference count always comes back to where it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "call/function_table.hpp"
#include "call/workspace_handles.hpp"

namespace {

using namespace korvale::bridge;

HandleId registered_closed_workspace() {
  auto started = korvale::workspace::start_workspace({":memory:", std::nullopt, std::nullopt});
  if (!started || !started->close()) std::abort();
  return *workspace_handles().register_cell(std::make_shared<WorkspaceCell>(std::move(*started)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const HandleId handle = registered_closed_workspace();
  if (size < 2 || size > (1u << 20)) return 0;
  const auto* entry = find_function(static_cast<int32_t>(data[0] % kFunctionCount) + 1);
  if (entry->prepare == nullptr) return 0;
  const size_t spare = data[1] & 3;
  const size_t prefix = entry->takesHandle ? sizeof(uint64_t) : 0;
  const size_t data_length = prefix + size - 2;

  auto* buffer = static_cast<uint8_t*>(std::calloc(data_length + spare + 1, 1));
  const uint64_t id = handle;
  std::memcpy(buffer, &id, prefix);
  std::memcpy(buffer + prefix, data + 2, size - 2);
  if (entry->takesHandle) workspace_handles().retain(handle);

  ArgumentBuffer arguments(buffer, static_cast<int32_t>(data_length + spare),
                           static_cast<int32_t>(data_length));
  try {
    auto task = prepare_call(*entry, arguments);
    if (entry->takesHandle) {
      const auto reply = task();
      if (reply.data() == nullptr || reply.length() == 0) std::abort();
    }
  } catch (const CallFault&) {
  }
  if (workspace_handles().reference_count(handle) != 1) std::abort();
  return 0;
}
