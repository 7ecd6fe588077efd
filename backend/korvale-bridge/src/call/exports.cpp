// The C entry points of the library. Nothing may escape them as an exception: every failure of a
// call becomes its fault reply, and the other entry points cannot fail.
#define KORVALE_BRIDGE_BUILDING 1
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "call/call.hpp"
#include "call/function_table.hpp"
#include "call/host_runtime.hpp"
#include "call/workspace_handles.hpp"
#include "korvale_bridge.h"

using namespace korvale::bridge;

namespace {

// Replies may carry secrets: wiped over their whole allocation, whatever length the caller gives.
void free_zero_copy(void* data) {
  release_wiped(data);
}

}  // namespace

extern "C" {

int32_t bridge_content_hash(void) {
  return kContentHash;
}

void bridge_dispatch_primary(int32_t function_id, int64_t reply_port, uint8_t* buffer,
                             int32_t buffer_length, int32_t data_length) {
  try {
    ArgumentBuffer arguments(buffer, buffer_length, data_length);
    // An id the table does not serve posts nothing; the buffer is freed all the same.
    if (const auto* entry = find_function(function_id)) {
      dispatch_call(*entry, reply_port, arguments);
    }
  } catch (...) {
    // Only the fault reply itself could fail here (memory exhausted); nothing more can be done.
  }
}

KorvaleMessage bridge_dispatch_sync(int32_t function_id, uint8_t* buffer, int32_t buffer_length,
                                    int32_t data_length) {
  (void)function_id;
  ArgumentBuffer arguments(buffer, buffer_length, data_length);
  arguments.free();
  try {
    auto reply = fault_reply("no function of the call interface is synchronous");
    const auto length = static_cast<int64_t>(reply.length());
    return KorvaleMessage{reply.release(), length};
  } catch (...) {
    return KorvaleMessage{nullptr, 0};
  }
}

void bridge_free_sync_reply(KorvaleMessage reply) {
  release_wiped(reply.data);
}

void workspace_handle_retain(uintptr_t handle_id) {
  try {
    workspace_handles().retain(handle_id);
  } catch (...) {
  }
}

void workspace_handle_release(uintptr_t handle_id) {
  try {
    workspace_handles().release(handle_id);
  } catch (...) {
  }
}

void store_post_object(KorvalePostMessageFn post_message) {
  host::store_post_function(post_message);
}

intptr_t bridge_init_host_api(void* api_data) {
  (void)api_data;  // this host runtime hands nothing over
  return 0;
}

KorvaleShutdownCallback bridge_create_shutdown_callback(void) {
  return host::runtime_started();
}

uint8_t* bridge_byte_buffer_new(int32_t length) {
  if (length < 0) return nullptr;
  return static_cast<uint8_t*>(std::calloc(length > 0 ? static_cast<size_t>(length) : 1, 1));
}

uint8_t* bridge_byte_buffer_resize(uint8_t* buffer, int32_t old_length, int32_t new_length) {
  if (new_length < 0) return nullptr;
  if (old_length < 0) old_length = 0;
  const size_t size = new_length > 0 ? static_cast<size_t>(new_length) : 1;
  // Moved rather than grown in place, so no partial copy of the arguments stays behind unwiped.
  auto* resized =
      wiping_reallocate(buffer, buffer != nullptr ? malloc_usable_size(buffer) : 0, size);
  if (resized != nullptr && new_length > old_length) {
    std::memset(resized + old_length, 0, static_cast<size_t>(new_length - old_length));
  }
  return resized;
}

void bridge_byte_buffer_free(uint8_t* buffer, int32_t) {
  release_wiped(buffer);
}

// Every array the library hands over is one malloc block, whatever its element type.
void free_zero_copy_buffer_u8(uint8_t* data, int32_t) {
  free_zero_copy(data);
}
void free_zero_copy_buffer_i8(int8_t* data, int32_t) {
  free_zero_copy(data);
}
void free_zero_copy_buffer_u16(uint16_t* data, int32_t) {
  free_zero_copy(data);
}
void free_zero_copy_buffer_i16(int16_t* data, int32_t) {
  free_zero_copy(data);
}
void free_zero_copy_buffer_u32(uint32_t* data, int32_t) {
  free_zero_copy(data);
}
void free_zero_copy_buffer_i32(int32_t* data, int32_t) {
  free_zero_copy(data);
}
void free_zero_copy_buffer_f32(float* data, int32_t) {
  free_zero_copy(data);
}
void free_zero_copy_buffer_u64(uint64_t* data, int32_t) {
  free_zero_copy(data);
}
void free_zero_copy_buffer_i64(int64_t* data, int32_t) {
  free_zero_copy(data);
}
void free_zero_copy_buffer_f64(double* data, int32_t) {
  free_zero_copy(data);
}

}  // extern "C"
