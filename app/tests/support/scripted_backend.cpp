#include "scripted_backend.hpp"

#include <dlfcn.h>

namespace korvale::app::testing {
namespace {

constexpr char kScriptedFileName[] = "libkorvale_scripted_bridge.so";

template <class F>
void bindExport(void* handle, F& function, const char* name) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  if (!function) throw std::runtime_error(std::string("the scripted library lacks ") + name);
}

}  // namespace

std::vector<uint8_t> replyBytes(uint8_t action, std::vector<uint8_t> payload) {
  payload.insert(payload.begin(), action);
  return payload;
}

std::vector<uint8_t> errorReplyBytes(const std::string& code, const std::string& message,
                                     const std::string& details, bool retryable) {
  return replyBytes(1, encoded(code, message, details, retryable));
}

ScriptedBridge::ScriptedBridge() {
  const QByteArray path = qgetenv("KORVALE_SCRIPTED_BRIDGE_DIR") + "/" + kScriptedFileName;
  _handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!_handle) throw std::runtime_error(dlerror());
  bindExport(_handle, reset, "scripted_reset");
  bindExport(_handle, setContentHash, "scripted_set_content_hash");
  bindExport(_handle, _setReply, "scripted_set_reply");
  bindExport(_handle, _queueReply, "scripted_queue_reply");
  bindExport(_handle, _arguments, "scripted_arguments");
  bindExport(_handle, setEcho, "scripted_set_echo");
  bindExport(_handle, calls, "scripted_calls");
  bindExport(_handle, retains, "scripted_retains");
  bindExport(_handle, releases, "scripted_releases");
  bindExport(_handle, holdReplies, "scripted_hold_replies");
  bindExport(_handle, postHeld, "scripted_post_held");
  reset();
}

ScriptedBridge::~ScriptedBridge() {
  dlclose(_handle);
}

BackendLibraryLocation ScriptedBridge::location() {
  return {qEnvironmentVariable("KORVALE_SCRIPTED_BRIDGE_DIR"),
          QString::fromLatin1(kScriptedFileName)};
}

void ScriptedBridge::setReply(int32_t functionId, const std::vector<uint8_t>& bytes) {
  _setReply(functionId, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void ScriptedBridge::queueReply(int32_t functionId, const std::vector<uint8_t>& bytes) {
  _queueReply(functionId, bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::optional<std::vector<uint8_t>> ScriptedBridge::argumentBytes(int32_t functionId,
                                                                  int index) const {
  const int32_t size = _arguments(functionId, index, nullptr);
  if (size < 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  _arguments(functionId, index, bytes.data());
  return bytes;
}

ScriptedBackend::ScriptedBackend(QString wordbookId) {
  testing::waitFor(library.init());
  script.setReply(bridge::function_id<bridge::calls::OpenWorkspace>(),
                  replyBytes(0, encoded(kHandleId, int32_t{144})));
  backend = testing::waitFor(NativeKorvaleBackend::open(library.api(), QStringLiteral("/data"),
                                                        std::move(wordbookId), clock));
}

ScriptedBackend::~ScriptedBackend() {
  // Closing answers at once (success without a record unless a test scripted otherwise); a
  // failure of it is the test's business, not the fixture's.
  if (backend && !backend->isClosed()) {
    try {
      testing::waitFor(backend->close());
    } catch (...) {
    }
  }
}

}  // namespace korvale::app::testing
