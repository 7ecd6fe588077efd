// The scripted stand-in for the backend library, driven from a test: replies per call (fixed, or
// queued one per call), error replies, and the arguments each call was given, all in the call
// interface's own records. ScriptedBackend adds the initialised library and an open facade over
// it, for tests of the facade's own rules (what it sends, and what it makes of a reply).
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/backend_library.hpp"
#include "core/native_korvale_backend.hpp"
#include "coroutine_wait.hpp"
#include "fake_clock.hpp"
#include "wire/calls.hpp"

namespace korvale::app::testing {

// The expected failure of a task: its exception, or a runtime_error when it succeeded.
template <class Exception, class T>
Exception failureOf(QCoro::Task<T> task) {
  try {
    testing::waitFor(std::move(task));
  } catch (const Exception& error) {
    return error;
  }
  throw std::runtime_error("the task did not fail as expected");
}

// Values in the call interface's encoding, back to back.
std::vector<uint8_t> encoded(const auto&... values) {
  bridge::wire::Writer writer;
  (bridge::wire::encode(writer, values), ...);
  return {writer.data(), writer.data() + writer.size()};
}

// A reply: its action byte (0 success, 1 error, 2 stream end, 3 fault), then its payload.
std::vector<uint8_t> replyBytes(uint8_t action, std::vector<uint8_t> payload = {});
std::vector<uint8_t> errorReplyBytes(const std::string& code, const std::string& message,
                                     const std::string& details = "{}", bool retryable = false);

// The scripted library's controls, bound from the same file the client loads.
class ScriptedBridge {
 public:
  ScriptedBridge();
  ~ScriptedBridge();
  ScriptedBridge(const ScriptedBridge&) = delete;
  ScriptedBridge& operator=(const ScriptedBridge&) = delete;

  static BackendLibraryLocation location();

  void setReply(int32_t functionId, const std::vector<uint8_t>& bytes);
  void queueReply(int32_t functionId, const std::vector<uint8_t>& bytes);
  // The argument bytes of call `index` of a function (a workspace handle's id first), or
  // nothing when that call was not made.
  std::optional<std::vector<uint8_t>> argumentBytes(int32_t functionId, int index) const;

  void (*reset)() = nullptr;
  void (*setContentHash)(int32_t) = nullptr;
  void (*setEcho)(int32_t, int32_t) = nullptr;
  int32_t (*calls)(int32_t) = nullptr;
  int32_t (*retains)(uint64_t) = nullptr;
  int32_t (*releases)(uint64_t) = nullptr;
  void (*holdReplies)(bool) = nullptr;
  void (*postHeld)(int32_t) = nullptr;

 private:
  void (*_setReply)(int32_t, const uint8_t*, int32_t) = nullptr;
  void (*_queueReply)(int32_t, const uint8_t*, int32_t) = nullptr;
  int32_t (*_arguments)(int32_t, int32_t, uint8_t*) = nullptr;
  void* _handle = nullptr;
};

// The scripted library initialised, and a facade opened over it on "/data" (workspace handle 5)
// with the fake clock below.
class ScriptedBackend {
 public:
  static constexpr uint64_t kHandleId = 5;

  explicit ScriptedBackend(QString wordbookId = {});
  ~ScriptedBackend();

  FakeClock clock;
  ScriptedBridge script;
  BackendLibrary library{ScriptedBridge::location()};
  std::shared_ptr<NativeKorvaleBackend> backend;

  BridgeApiImpl& api() { return library.api(); }

  // Every call of `Call` answers with `value` (until replaced).
  template <class Call>
  void reply(const typename Call::Reply& value) {
    script.setReply(bridge::function_id<Call>(), replyBytes(0, encoded(value)));
  }
  template <class Call>
  requires std::is_void_v<typename Call::Reply>
  void reply() { script.setReply(bridge::function_id<Call>(), replyBytes(0)); }
  // The next call of `Call` not yet answered by the queue answers with `value`.
  template <class Call>
  void queueReply(const typename Call::Reply& value) {
    script.queueReply(bridge::function_id<Call>(), replyBytes(0, encoded(value)));
  }
  // Every call of `Call` answers with the backend's error record.
  template <class Call>
  void fail(const std::string& code, const std::string& message, const std::string& details = "{}",
            bool retryable = false) {
    script.setReply(bridge::function_id<Call>(),
                    errorReplyBytes(code, message, details, retryable));
  }
  template <class Call>
  void queueFailure(const std::string& code, const std::string& message,
                    const std::string& details = "{}", bool retryable = false) {
    script.queueReply(bridge::function_id<Call>(),
                      errorReplyBytes(code, message, details, retryable));
  }

  template <class Call>
  int calls() const {
    return script.calls(bridge::function_id<Call>());
  }
  // The arguments of call `index` of `Call` (after the workspace handle), decoded; the last call
  // when `index` is -1.
  template <class Call>
  typename Call::Arguments arguments(int index = -1) const {
    const int32_t id = bridge::function_id<Call>();
    if (index < 0) index = script.calls(id) + index;
    const auto bytes = script.argumentBytes(id, index);
    if (!bytes) throw std::runtime_error("the call was not made: " + std::string(Call::name));
    const size_t skip = Call::takes_handle ? sizeof(uint64_t) : 0;
    bridge::wire::Reader reader(bytes->data() + skip, bytes->size() - skip);
    return bridge::wire::decode<typename Call::Arguments>(reader);
  }
  // The single argument of the last (or `index`) call of `Call`.
  template <class Call>
  auto argument(int index = -1) const {
    return std::get<0>(arguments<Call>(index));
  }
};

}  // namespace korvale::app::testing
