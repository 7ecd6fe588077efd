#include "bridge/bridge_api.hpp"

#include <climits>
#include <cstdio>
#include <string>

namespace korvale::app {
namespace {

// The writer's growth goes through the library that is being called; a plain function pointer
// carries no context, so the encoding thread names the library for the time of one encoding.
thread_local const BridgeExports* t_encodingFor = nullptr;

uint8_t* libraryReallocate(uint8_t* data, size_t oldCapacity, size_t newCapacity) {
  if (newCapacity > static_cast<size_t>(INT32_MAX)) return nullptr;
  if (data == nullptr) return t_encodingFor->bufferNew(static_cast<int32_t>(newCapacity));
  return t_encodingFor->bufferResize(data, static_cast<int32_t>(oldCapacity),
                                     static_cast<int32_t>(newCapacity));
}

class EncodingScope {
 public:
  explicit EncodingScope(const BridgeExports& exports)
      : _previous(std::exchange(t_encodingFor, &exports)) {}
  ~EncodingScope() { t_encodingFor = _previous; }
  EncodingScope(const EncodingScope&) = delete;
  EncodingScope& operator=(const EncodingScope&) = delete;

 private:
  const BridgeExports* _previous;
};

// A new argument buffer holds 8 bytes and doubles whenever a write needs more.
constexpr size_t kInitialArgumentCapacity = 8;

std::string hexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

}  // namespace

void ReplyAwaiter::await_suspend(std::coroutine_handle<> waiter) {
  const int64_t port = ReplyPorts::openOnEventLoop(
      [this, waiter](ReplyBytes reply) {
        _reply = std::move(reply);
        waiter.resume();
      },
      _exports.freeReply);
  // The buffer belongs to the library from here on.
  _exports.dispatchPrimary(_functionId, port, _arguments.data, _arguments.capacity,
                           _arguments.size);
}

bridge::wire::Reader openReply(std::span<const uint8_t> reply, bool fallible) {
  if (reply.empty()) throw BridgeDecodingError("the reply is empty: it has no action byte");
  bridge::wire::Reader reader(reply.data() + 1, reply.size() - 1);
  switch (const uint8_t action = reply[0]) {
    case 0:
      return reader;
    case 1: {
      if (!fallible) {
        throw BridgeDecodingError("an error reply to a call that cannot fail: " + hexBytes(reply));
      }
      bridge::ApiError error = bridge::wire::decode<bridge::ApiError>(reader);
      finishReply(reader);
      throw ApiErrorException(std::move(error));
    }
    case 2:
      throw BridgeDecodingError("the reply ends a stream, and no call of this interface streams");
    case 3: {
      std::string text = reader.read_text();
      throw BackendPanicError(text);
    }
    default:
      throw BridgeDecodingError("the reply has the unknown action " + std::to_string(action));
  }
}

void finishReply(const bridge::wire::Reader& reader) {
  if (reader.remaining() != 0) {
    throw BridgeDecodingError("the reply has " + std::to_string(reader.remaining()) +
                              " bytes left over after its record");
  }
}

ArgumentBuffer BridgeApiImpl::encodeWith(const WorkspaceHandle* handle, const void* context,
                                         WriteArguments write) {
  if (handle && !*handle) {
    throw BackendLibraryError("a WorkspaceHandle was used after it had been disposed");
  }
  const EncodingScope scope(_exports);
  bridge::wire::Writer writer(kInitialArgumentCapacity, &libraryReallocate);
  bool retained = false;
  try {
    if (handle) {
      _exports.handleRetain(static_cast<uintptr_t>((*handle)->id()));
      retained = true;
      writer.write_u64((*handle)->id());
    }
    write(context, writer);
  } catch (...) {
    const bridge::wire::WrittenBlock block = writer.take();
    if (block.data) _exports.bufferFree(block.data, static_cast<int32_t>(block.capacity));
    if (retained) _exports.handleRelease(static_cast<uintptr_t>((*handle)->id()));
    throw;
  }
  const bridge::wire::WrittenBlock block = writer.take();
  return {block.data, static_cast<int32_t>(block.capacity), static_cast<int32_t>(block.size)};
}

QCoro::Task<> BridgeApiImpl::initializationInitApp() {
  return call<bridge::calls::InitApp>();
}

QCoro::Task<WorkspaceHandle> BridgeApiImpl::workspaceOpenWorkspace(bridge::WorkspaceConfig config) {
  const bridge::NewWorkspaceHandle handle =
      co_await call<bridge::calls::OpenWorkspace>(std::move(config));
  co_return adoptHandle(handle);
}

QCoro::Task<> BridgeApiImpl::workspaceCloseWorkspace(WorkspaceHandle handle) {
  return call<bridge::calls::CloseWorkspace>(std::move(handle));
}

WorkspaceHandle BridgeApiImpl::adoptHandle(const bridge::NewWorkspaceHandle& handle) const {
  return std::make_shared<WorkspaceHandleImpl>(handle.id, handle.externalSize,
                                               _exports.handleRelease);
}

}  // namespace korvale::app
