// One call of the call interface, from the call entry to its reply:
// 1. On the calling thread, inside a fault guard, the function's preparation decodes its arguments
//    (the handle reference first, where the function takes one) and returns its task; the
//    argument buffer must be used up exactly and is freed; the task is queued on the job pool.
// 2. A pool worker runs the task inside a second fault guard: it takes the handle's lock for
//    shared access, calls the operation, releases the lock and encodes the outcome.
// 3. The call's handle reference is given back, then the reply is posted on the reply port.
// A refusal in any step ends the call with a fault reply, an unexpected exception with an INTERNAL
// error; every call gets exactly one reply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "call/call_fault.hpp"
#include "call/handle_registry.hpp"
#include "call/reply.hpp"
#include "call/wire_buffers.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge {

enum class CallMode { Normal };  // asynchronous, one reply; the interface uses no other mode

// Built for every call on the calling thread; the name serves diagnostics only (the log line of a
// fault) and never reaches a reply.
struct CallInfo {
  std::string_view functionName;
  std::optional<int64_t> replyPort;
  CallMode mode = CallMode::Normal;
};

// The task of one call, run on the pool; it returns the encoded reply.
using CallTask = std::move_only_function<ReplyBytes()>;

// The process's registry of handles of one type, created on first use and never torn down.
template <class Handle>
HandleRegistry<Handle>& handle_registry() {
  static auto* registry = new HandleRegistry<Handle>;
  return *registry;
}

// One registry reference that travels with a call: taken over from the caller when the call's
// arguments are decoded, given back when the call's task is destroyed (after it ran, or when the
// call failed before it was queued). Holds a share of the cell meanwhile.
template <class Handle>
class HandleReference {
 public:
  HandleReference(HandleRegistry<Handle>& registry, HandleId id)
      : registry_(&registry), id_(id), cell_(registry.lookup(id)) {
    if (!cell_) {
      registry_ = nullptr;
      raise_fault("handle " + std::to_string(id) + " is not registered");
    }
  }
  HandleReference(HandleReference&& other) noexcept
      : registry_(std::exchange(other.registry_, nullptr)),
        id_(other.id_),
        cell_(std::move(other.cell_)) {}
  HandleReference& operator=(HandleReference&&) = delete;
  HandleReference(const HandleReference&) = delete;
  ~HandleReference() {
    if (registry_) registry_->release(id_);
  }

  // Runs `operation` on the handle under the cell's lock held for shared access.
  template <class Operation>
  decltype(auto) with_shared_lock(Operation&& operation) {
    std::shared_lock lock(cell_->lock);
    return std::forward<Operation>(operation)(cell_->handle);
  }

 private:
  HandleRegistry<Handle>* registry_;
  HandleId id_;
  typename HandleRegistry<Handle>::CellShare cell_;
};

// What a function's preparation reads its arguments from.
class CallContext {
 public:
  CallContext(wire::Reader& reader, std::string_view function_name)
      : reader_(reader), function_name_(function_name) {}

  wire::Reader& reader() { return reader_; }
  std::string_view function_name() const { return function_name_; }
  template <class T>
  T read() {
    return wire::decode<T>(reader_);
  }
  // Reads a handle reference argument: the 8-byte id of a registered handle.
  template <class Handle>
  HandleReference<Handle> read_handle() {
    const auto id = static_cast<HandleId>(reader_.read_u64());
    return HandleReference<Handle>(handle_registry<Handle>(), id);
  }

 private:
  wire::Reader& reader_;
  std::string_view function_name_;
};

// A function's preparation: decodes the arguments and returns the task.
using PrepareCall = CallTask (*)(CallContext&);

struct FunctionEntry {
  std::string_view name;
  bool takesHandle = false;  // the first argument is a workspace handle reference
  PrepareCall prepare = nullptr;
};

// The preparation of one call on the calling thread: decodes the arguments and frees the buffer.
// Raises a fault when the arguments are refused or the function is not served by this build; a
// handle reference the arguments had carried goes back on the way out.
CallTask prepare_call(const FunctionEntry& entry, ArgumentBuffer& arguments);

// Runs one call through its entry: prepares it on this thread and queues its task, or posts the
// fault of a failed preparation. Takes ownership of the argument buffer.
void dispatch_call(const FunctionEntry& entry, int64_t reply_port, ArgumentBuffer& arguments);

}  // namespace korvale::bridge
