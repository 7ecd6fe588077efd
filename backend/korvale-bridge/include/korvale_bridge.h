/* The C entry points of the backend library korvale_bridge.
 *
 * The application calls the backend only through numbered functions (ids 1-109), asynchronously:
 * it writes the encoded arguments into a buffer that it got from bridge_byte_buffer_new (growing
 * it with bridge_byte_buffer_resize), hands the buffer over with bridge_dispatch_primary together
 * with a reply port of its choosing, and later receives exactly one reply on that port through the
 * port-posting function it registered with store_post_object. A reply is one action byte (0
 * success, 1 error, 3 fault) followed by its payload.
 *
 * Start-up order: bridge_content_hash (refuse a library whose value differs from the one the
 * caller was built for), store_post_object, bridge_init_host_api, bridge_create_shutdown_callback,
 * then function 35 (init_app), and only after its reply any other function.
 */
#ifndef KORVALE_BRIDGE_H
#define KORVALE_BRIDGE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(KORVALE_BRIDGE_BUILDING)
#define KORVALE_BRIDGE_EXPORT __declspec(dllexport)
#else
#define KORVALE_BRIDGE_EXPORT __declspec(dllimport)
#endif
#else
#define KORVALE_BRIDGE_EXPORT __attribute__((visibility("default")))
#endif

/* The value bridge_content_hash returns for this version of the call interface. */
#define KORVALE_BRIDGE_CONTENT_HASH 0x0BF3EBCC

/* One whole reply: the action byte, then the payload. The struct itself is valid only during the
 * call of the port-posting function. When that function returns true the receiver owns `data` and
 * releases it with free_zero_copy_buffer_u8(data, length); when it returns false the library
 * frees it. */
typedef struct KorvaleMessage {
  uint8_t* data;
  int64_t length;
} KorvaleMessage;

/* The host runtime's port-posting function: true when the message was accepted. It is called
 * from the library's worker threads, possibly from several at once. */
typedef bool (*KorvalePostMessageFn)(int64_t port, const KorvaleMessage* message);

/* Attached by the application to its runtime as a finaliser; the argument is ignored. */
typedef void (*KorvaleShutdownCallback)(void* runtime);

/* 0x0BF3EBCC: the content hash of this version of the call interface. */
KORVALE_BRIDGE_EXPORT int32_t bridge_content_hash(void);

/* The asynchronous call entry. Takes ownership of `buffer` (allocated by bridge_byte_buffer_new,
 * `buffer_length` bytes, of which the first `data_length` hold the encoded arguments) and frees
 * it. Returns at once; the outcome arrives as one reply on `reply_port`. An id outside 1-109
 * posts nothing. */
KORVALE_BRIDGE_EXPORT void bridge_dispatch_primary(int32_t function_id, int64_t reply_port,
                                                   uint8_t* buffer, int32_t buffer_length,
                                                   int32_t data_length);

/* The entry for synchronous functions. No function of the interface is synchronous: it frees
 * the buffer and returns a fault reply, to be released with bridge_free_sync_reply. */
KORVALE_BRIDGE_EXPORT KorvaleMessage bridge_dispatch_sync(int32_t function_id, uint8_t* buffer,
                                                          int32_t buffer_length,
                                                          int32_t data_length);
KORVALE_BRIDGE_EXPORT void bridge_free_sync_reply(KorvaleMessage reply);

/* References to a registered workspace handle, by its id. open_workspace's reply carries a new
 * handle with one reference that belongs to the caller. Every call that passes the handle carries
 * one more reference, added with workspace_handle_retain before the id is written into the
 * arguments; the library gives it back when the call ends. workspace_handle_release gives the
 * caller's own reference back. Unknown ids are ignored. */
KORVALE_BRIDGE_EXPORT void workspace_handle_retain(uintptr_t handle_id);
KORVALE_BRIDGE_EXPORT void workspace_handle_release(uintptr_t handle_id);

/* Stores the port-posting function through which every reply is posted; a later call replaces it.
 */
KORVALE_BRIDGE_EXPORT void store_post_object(KorvalePostMessageFn post_message);

/* Takes the host runtime's API data block (may be null). This host runtime hands nothing over;
 * the status is 0. */
KORVALE_BRIDGE_EXPORT intptr_t bridge_init_host_api(void* api_data);

/* Counts one more live application runtime and returns its shutdown callback. When the last
 * runtime has shut down, replies of calls still running are dropped (and freed) instead of
 * posted. */
KORVALE_BRIDGE_EXPORT KorvaleShutdownCallback bridge_create_shutdown_callback(void);

/* Argument buffers: zero-filled, exactly `length` bytes. Resizing keeps the content up to the
 * smaller length and zero-fills added bytes. A buffer never handed to bridge_dispatch_primary is
 * released with bridge_byte_buffer_free. */
KORVALE_BRIDGE_EXPORT uint8_t* bridge_byte_buffer_new(int32_t length);
KORVALE_BRIDGE_EXPORT uint8_t* bridge_byte_buffer_resize(uint8_t* buffer, int32_t old_length,
                                                         int32_t new_length);
KORVALE_BRIDGE_EXPORT void bridge_byte_buffer_free(uint8_t* buffer, int32_t length);

/* Release of arrays the library handed over without a copy; `length` counts elements. Every
 * reply is released with free_zero_copy_buffer_u8. */
KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_u8(uint8_t* data, int32_t length);
KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_i8(int8_t* data, int32_t length);
KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_u16(uint16_t* data, int32_t length);
KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_i16(int16_t* data, int32_t length);
KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_u32(uint32_t* data, int32_t length);
KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_i32(int32_t* data, int32_t length);
KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_f32(float* data, int32_t length);
KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_u64(uint64_t* data, int32_t length);
KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_i64(int64_t* data, int32_t length);
KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_f64(double* data, int32_t length);

#ifdef __cplusplus
}
#endif

#endif /* KORVALE_BRIDGE_H */
