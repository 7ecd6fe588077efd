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
#include <tuple>
#include <type_traits>
#include <utility>

#include "bridge_generated/call_fault.hpp"
#include "bridge_generated/handle_registry.hpp"
#include "bridge_generated/reply.hpp"
#include "bridge_generated/wire_buffers.hpp"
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
  explicit CallContext(wire::Reader& reader) : reader_(reader) {}

  wire::Reader& reader() { return reader_; }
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
};

// A function's preparation: decodes the arguments and returns the task.
using PrepareCall = CallTask (*)(CallContext&);

struct FunctionEntry {
  std::string_view name;
  bool takesHandle = false;       // the first argument is a workspace handle reference
  PrepareCall prepare = nullptr;  // null: not part of this build
};

// The preparation of one call on the calling thread: decodes the arguments and frees the buffer.
// Raises a fault when the function is missing or the arguments are refused; a handle reference
// the arguments had carried goes back on the way out.
CallTask prepare_call(const FunctionEntry& entry, ArgumentBuffer& arguments);

// Runs one call through its entry: prepares it on this thread and queues its task, or posts the
// fault of a failed preparation. Takes ownership of the argument buffer.
void dispatch_call(const FunctionEntry& entry, int64_t reply_port, ArgumentBuffer& arguments);

namespace detail {

template <class Method>
struct MethodTraits;
template <class Result, class Class, class... Args>
struct MethodTraits<Result (Class::*)(Args...) const> {
  using Handle = Class;
  using Arguments = std::tuple<std::remove_cvref_t<Args>...>;
};
template <class Result, class Class, class... Args>
struct MethodTraits<Result (Class::*)(Args...)> {
  using Handle = Class;
  using Arguments = std::tuple<std::remove_cvref_t<Args>...>;
};

template <class Tuple>
struct DecodeArguments;
template <class... Args>
struct DecodeArguments<std::tuple<Args...>> {
  // A braced list is evaluated left to right: the arguments are read in wire order.
  static std::tuple<Args...> from(CallContext& call) { return {call.read<Args>()...}; }
};

}  // namespace detail

// The preparation of a function that passes its handle and its decoded arguments, in the order of
// the method's parameters, to one method of the handle and answers with the method's outcome
// (std::expected of the result record, or of void, and ApiError).
template <auto Method>
CallTask handle_method_call(CallContext& call) {
  using Traits = detail::MethodTraits<decltype(Method)>;
  using Handle = typename Traits::Handle;
  auto handle = call.read_handle<Handle>();
  auto arguments = detail::DecodeArguments<typename Traits::Arguments>::from(call);
  return [handle = std::move(handle), arguments = std::move(arguments)]() mutable {
    auto outcome = handle.with_shared_lock([&](Handle& target) {
      return std::apply([&](auto&... values) { return (target.*Method)(std::move(values)...); },
                        arguments);
    });
    return outcome_reply(outcome);
  };
}

}  // namespace korvale::bridge
