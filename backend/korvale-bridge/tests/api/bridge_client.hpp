// A client outside the library, as the application is: it loads libkorvale_bridge.so with dlopen,
// binds the exports by name and speaks only the wire format. Replies arrive in the ReplyMailbox.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvale_bridge.h"
#include "wire_bytes.hpp"

namespace korvale::bridge::testing {

struct BridgeExports {
  int32_t (*content_hash)(void);
  void (*dispatch_primary)(int32_t, int64_t, uint8_t*, int32_t, int32_t);
  KorvaleMessage (*dispatch_sync)(int32_t, uint8_t*, int32_t, int32_t);
  void (*free_sync_reply)(KorvaleMessage);
  void (*handle_retain)(uintptr_t);
  void (*handle_release)(uintptr_t);
  void (*store_post_object)(KorvalePostMessageFn);
  intptr_t (*init_host_api)(void*);
  KorvaleShutdownCallback (*create_shutdown_callback)(void);
  uint8_t* (*byte_buffer_new)(int32_t);
  uint8_t* (*byte_buffer_resize)(uint8_t*, int32_t, int32_t);
  void (*byte_buffer_free)(uint8_t*, int32_t);
  void (*free_zero_copy_u8)(uint8_t*, int32_t);
};

// The library, loaded once per process, and its exports.
const BridgeExports& bridge();

// Runs the start-up order once per process: content hash, port-posting function, host API,
// shutdown callback, init_app. Returns false when the library refused any step.
bool start_bridge();

// The shutdown callback start_bridge registered for this process's runtime.
KorvaleShutdownCallback runtime_shutdown_callback();
// Hands the library the mailbox again and registers a new runtime, as a restarted runtime does.
void restart_runtime();

// A fresh reply port.
int64_t new_port();

// Writes `arguments` into a library buffer as the application does (starting at 8 bytes, growing
// to max(2 x length, position + size)) and dispatches it; returns the reply port.
int64_t send_call(int32_t function_id, const WireBytes& arguments);
// Sends the call and waits for its reply.
std::vector<uint8_t> call(int32_t function_id, const WireBytes& arguments);
// A call on a workspace handle: adds the call's reference, then sends the id before `arguments`.
std::vector<uint8_t> call_on(uint64_t handle, int32_t function_id, const WireBytes& arguments);

// open_workspace on `database_path` with both optional paths absent; the new handle's id, or
// nullopt (with a test failure) when the reply is not a handle.
std::optional<uint64_t> open_workspace(const std::string& database_path);

}  // namespace korvale::bridge::testing
