#include "bridge_client.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "reply_mailbox.hpp"

namespace korvale::bridge::testing {
namespace {

template <class F>
void bind(void* library, const char* name, F& function) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  function = reinterpret_cast<F>(symbol);
}

BridgeExports load() {
  void* library = dlopen(KORVALE_BRIDGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(dlerror());
  BridgeExports e{};
  bind(library, "bridge_content_hash", e.content_hash);
  bind(library, "bridge_dispatch_primary", e.dispatch_primary);
  bind(library, "bridge_dispatch_sync", e.dispatch_sync);
  bind(library, "bridge_free_sync_reply", e.free_sync_reply);
  bind(library, "workspace_handle_retain", e.handle_retain);
  bind(library, "workspace_handle_release", e.handle_release);
  bind(library, "store_post_object", e.store_post_object);
  bind(library, "bridge_init_host_api", e.init_host_api);
  bind(library, "bridge_create_shutdown_callback", e.create_shutdown_callback);
  bind(library, "bridge_byte_buffer_new", e.byte_buffer_new);
  bind(library, "bridge_byte_buffer_resize", e.byte_buffer_resize);
  bind(library, "bridge_byte_buffer_free", e.byte_buffer_free);
  bind(library, "free_zero_copy_buffer_u8", e.free_zero_copy_u8);
  return e;
}

constexpr int32_t kInitApp = 35;
constexpr int32_t kOpenWorkspace = 71;

KorvaleShutdownCallback runtime_shutdown = nullptr;

}  // namespace

const BridgeExports& bridge() {
  static const BridgeExports exports = load();
  return exports;
}

bool start_bridge() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    const auto& b = bridge();
    if (b.content_hash() != KORVALE_BRIDGE_CONTENT_HASH) return;
    ReplyMailbox::instance().reset(b.free_zero_copy_u8);
    b.store_post_object(&ReplyMailbox::post);
    b.init_host_api(nullptr);
    runtime_shutdown = b.create_shutdown_callback();
    started = call(kInitApp, WireBytes()) == std::vector<uint8_t>{0};
  });
  return started;
}

KorvaleShutdownCallback runtime_shutdown_callback() {
  return runtime_shutdown;
}

void restart_runtime() {
  bridge().store_post_object(&ReplyMailbox::post);
  runtime_shutdown = bridge().create_shutdown_callback();
}

int64_t new_port() {
  static std::atomic<int64_t> next{1'000'000};
  return next.fetch_add(1);
}

int64_t send_call(int32_t function_id, const WireBytes& arguments) {
  const auto& b = bridge();
  int32_t length = 8;
  uint8_t* buffer = b.byte_buffer_new(length);
  int32_t position = 0;
  const auto& bytes = arguments.bytes();
  // Written in pieces of up to eight bytes, each growing the buffer as the application's encoder
  // grows it before a write.
  for (size_t offset = 0; offset < bytes.size(); offset += 8) {
    const auto n = static_cast<int32_t>(std::min<size_t>(8, bytes.size() - offset));
    if (position + n >= length) {
      const int32_t grown = std::max(2 * length, position + n);
      buffer = b.byte_buffer_resize(buffer, length, grown);
      length = grown;
    }
    std::memcpy(buffer + position, bytes.data() + offset, static_cast<size_t>(n));
    position += n;
  }
  const int64_t port = new_port();
  b.dispatch_primary(function_id, port, buffer, length, position);
  return port;
}

std::vector<uint8_t> call(int32_t function_id, const WireBytes& arguments) {
  const int64_t port = send_call(function_id, arguments);
  auto reply = ReplyMailbox::instance().take(port);
  if (!reply) throw std::runtime_error("no reply to function " + std::to_string(function_id));
  return *reply;
}

std::vector<uint8_t> call_on(uint64_t handle, int32_t function_id, const WireBytes& arguments) {
  bridge().handle_retain(static_cast<uintptr_t>(handle));
  return call(function_id, WireBytes().u64(handle).append(arguments));
}

std::optional<uint64_t> open_workspace(const std::string& database_path) {
  const auto reply = call(kOpenWorkspace, WireBytes().text(database_path).absent().absent());
  if (reply.size() != 13 || reply[0] != 0) return std::nullopt;
  WireCursor cursor(reply);
  cursor.u8();
  const auto id = cursor.u64();
  if (cursor.i32() != 144) return std::nullopt;
  return id;
}

}  // namespace korvale::bridge::testing
