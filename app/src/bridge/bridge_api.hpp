// BridgeApiImpl: the client of the call interface. One call encodes its arguments straight into
// a buffer of the library's heap (the workspace handle first, as one new reference, where the call
// takes it), enters the library through bridge_dispatch_primary with a single-use reply port, and
// completes when the one reply arrives on the UI event loop: the reply record, or a failure
// (ApiErrorException, BackendPanicError, BridgeDecodingError). Nothing blocks the loop.
//
// The calls and their records are the wire library's declarations, the same ones the library's
// dispatcher is built from: call<bridge::calls::GetReviewPreferences>(handle) for example.
#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bridge/bridge_errors.hpp"
#include "bridge/bridge_exports.hpp"
#include "bridge/host_runtime.hpp"
#include "bridge/workspace_handle.hpp"
#include "wire/calls.hpp"
#include "wire/codec.hpp"

namespace korvale::app {

// A call's encoded arguments in a buffer of the library's heap.
struct ArgumentBuffer {
  uint8_t* data = nullptr;
  int32_t capacity = 0;
  int32_t size = 0;
};

// Waits for the one reply of a call: opens the port, dispatches, resumes on the UI event loop.
class ReplyAwaiter {
 public:
  ReplyAwaiter(const BridgeExports& exports, int32_t functionId, ArgumentBuffer arguments)
      : _exports(exports), _functionId(functionId), _arguments(arguments) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter);
  ReplyBytes await_resume() { return std::move(_reply); }

 private:
  const BridgeExports& _exports;
  int32_t _functionId;
  ArgumentBuffer _arguments;
  ReplyBytes _reply;
};

// The payload reader of a success reply; every other action fails here as the reply table says.
// `fallible`: the call has an error decoder (every call but init_app).
bridge::wire::Reader openReply(std::span<const uint8_t> reply, bool fallible);
// Fails when a success reply has bytes left after its record.
void finishReply(const bridge::wire::Reader& reader);

template <class Reply>
Reply decodeReply(std::span<const uint8_t> reply, bool fallible) {
  try {
    bridge::wire::Reader reader = openReply(reply, fallible);
    if constexpr (std::is_void_v<Reply>) {
      finishReply(reader);
    } else {
      Reply value = bridge::wire::decode<Reply>(reader);
      finishReply(reader);
      return value;
    }
  } catch (const bridge::wire::Fault& fault) {
    throw BridgeDecodingError(std::string("the reply could not be read: ") + fault.what());
  }
}

template <class Call>
using ReplyOf = typename Call::Reply;

class BridgeApiImpl {
 public:
  explicit BridgeApiImpl(const BridgeExports& exports) : _exports(exports) {}

  // A call that takes no workspace handle.
  template <class Call, class... Args>
  requires(!Call::takes_handle) QCoro::Task<ReplyOf<Call>> call(Args... args) {
    return send<Call>(nullptr, typename Call::Arguments{std::move(args)...});
  }
  // A call that takes the workspace handle: one more reference travels with it.
  template <class Call, class... Args>
  requires(Call::takes_handle) QCoro::Task<ReplyOf<Call>> call(WorkspaceHandle handle,
                                                               Args... args) {
    return send<Call>(std::move(handle), typename Call::Arguments{std::move(args)...});
  }

  QCoro::Task<> initializationInitApp();
  QCoro::Task<WorkspaceHandle> workspaceOpenWorkspace(bridge::WorkspaceConfig config);
  QCoro::Task<> workspaceCloseWorkspace(WorkspaceHandle handle);

  // The handle object for a handle the library returned: it owns that one reference.
  WorkspaceHandle adoptHandle(const bridge::NewWorkspaceHandle& handle) const;

  // The encoding step on its own: a call's arguments in a buffer of the library's heap, the
  // handle's new reference taken. Whoever does not dispatch the buffer frees it.
  template <class Call>
  ArgumentBuffer encodeArguments(const WorkspaceHandle* handle,
                                 const typename Call::Arguments& arguments) {
    return encodeWith(handle, &arguments, [](const void* context, bridge::wire::Writer& writer) {
      bridge::wire::encode(writer, *static_cast<const typename Call::Arguments*>(context));
    });
  }

  const BridgeExports& exports() const { return _exports; }

 private:
  template <class Call>
  QCoro::Task<ReplyOf<Call>> send(WorkspaceHandle handle, typename Call::Arguments arguments) {
    constexpr int32_t id = bridge::function_id<Call>();
    constexpr bool fallible = Call::name != std::string_view("init_app");
    const ArgumentBuffer buffer =
        encodeArguments<Call>(Call::takes_handle ? &handle : nullptr, arguments);
    const ReplyBytes reply = co_await ReplyAwaiter(_exports, id, buffer);
    if constexpr (std::is_void_v<ReplyOf<Call>>) {
      decodeReply<void>(reply.bytes(), fallible);
    } else {
      co_return decodeReply<ReplyOf<Call>>(reply.bytes(), fallible);
    }
  }

  using WriteArguments = void (*)(const void* context, bridge::wire::Writer& writer);
  ArgumentBuffer encodeWith(const WorkspaceHandle* handle, const void* context,
                            WriteArguments write);

  const BridgeExports& _exports;
};

}  // namespace korvale::app
