// A stand-in for the backend library that answers with scripted replies: what the real library
// never sends (another content hash, stream-end, fault and unknown actions, malformed records) and
// replies held back and then posted at once from several threads. It exports the library's C
// entry points and a few of its own (scripted_...) through which a test sets it up and reads
// what it was asked.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "korvale_bridge.h"

namespace {

struct Pending {
  int64_t port;
  std::vector<uint8_t> reply;
};

struct Script {
  std::mutex mutex;
  int32_t contentHash = KORVALE_BRIDGE_CONTENT_HASH;
  KorvalePostMessageFn post = nullptr;
  // A fixed reply per function id; a function with an echo offset answers success with its
  // argument bytes from that offset on.
  std::map<int32_t, std::vector<uint8_t>> replies;
  // Replies given once each, in order, before the fixed reply of the function applies.
  std::map<int32_t, std::deque<std::vector<uint8_t>>> queued;
  // The argument bytes of every call, per function id in call order.
  std::map<int32_t, std::vector<std::vector<uint8_t>>> arguments;
  std::map<int32_t, int32_t> echoFrom;
  std::map<int32_t, int32_t> calls;
  // Per handle id: references the calls took (workspace_handle_retain), references given back
  // by their owner (workspace_handle_release).
  std::map<uintptr_t, int32_t> retains;
  std::map<uintptr_t, int32_t> releases;
  bool hold = false;
  std::vector<Pending> pending;
  int32_t repliesReleased = 0;
  int32_t shutdowns = 0;
};

Script& script() {
  static Script* instance = new Script;
  return *instance;
}

void postReply(int64_t port, std::vector<uint8_t> reply) {
  KorvalePostMessageFn post = script().post;
  auto* data = static_cast<uint8_t*>(std::malloc(reply.size() > 0 ? reply.size() : 1));
  if (!reply.empty()) std::memcpy(data, reply.data(), reply.size());
  KorvaleMessage message{data, static_cast<int64_t>(reply.size())};
  if (!post || !post(port, &message)) std::free(data);
}

void shutdown(void*) {
  std::lock_guard lock(script().mutex);
  ++script().shutdowns;
}

}  // namespace

extern "C" {

KORVALE_BRIDGE_EXPORT int32_t bridge_content_hash(void) {
  std::lock_guard lock(script().mutex);
  return script().contentHash;
}

KORVALE_BRIDGE_EXPORT void store_post_object(KorvalePostMessageFn post_message) {
  script().post = post_message;
}

KORVALE_BRIDGE_EXPORT intptr_t bridge_init_host_api(void*) {
  return 0;
}

KORVALE_BRIDGE_EXPORT KorvaleShutdownCallback bridge_create_shutdown_callback(void) {
  return &shutdown;
}

KORVALE_BRIDGE_EXPORT uint8_t* bridge_byte_buffer_new(int32_t length) {
  return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length > 0 ? length : 1), 1));
}

KORVALE_BRIDGE_EXPORT uint8_t* bridge_byte_buffer_resize(uint8_t* buffer, int32_t old_length,
                                                         int32_t new_length) {
  auto* resized = static_cast<uint8_t*>(std::realloc(buffer, static_cast<size_t>(new_length)));
  if (resized && new_length > old_length) {
    std::memset(resized + old_length, 0, static_cast<size_t>(new_length - old_length));
  }
  return resized;
}

KORVALE_BRIDGE_EXPORT void bridge_byte_buffer_free(uint8_t* buffer, int32_t) {
  std::free(buffer);
}

KORVALE_BRIDGE_EXPORT void bridge_dispatch_primary(int32_t function_id, int64_t reply_port,
                                                   uint8_t* buffer, int32_t, int32_t data_length) {
  std::vector<uint8_t> reply;
  bool hold = false;
  {
    std::lock_guard lock(script().mutex);
    Script& s = script();
    ++s.calls[function_id];
    s.arguments[function_id].emplace_back(buffer, buffer + (data_length > 0 ? data_length : 0));
    auto queue = s.queued.find(function_id);
    if (queue != s.queued.end() && !queue->second.empty()) {
      reply = std::move(queue->second.front());
      queue->second.pop_front();
    } else if (const auto echo = s.echoFrom.find(function_id); echo != s.echoFrom.end()) {
      reply.push_back(0);
      if (echo->second < data_length) {
        reply.insert(reply.end(), buffer + echo->second, buffer + data_length);
      }
    } else if (const auto fixed = s.replies.find(function_id); fixed != s.replies.end()) {
      reply = fixed->second;
    } else {
      reply = {0};  // success without a record
    }
    hold = s.hold;
    if (hold) s.pending.push_back({reply_port, reply});
  }
  std::free(buffer);
  if (!hold) postReply(reply_port, std::move(reply));
}

KORVALE_BRIDGE_EXPORT KorvaleMessage bridge_dispatch_sync(int32_t, uint8_t* buffer, int32_t,
                                                          int32_t) {
  std::free(buffer);
  return KorvaleMessage{nullptr, 0};
}

KORVALE_BRIDGE_EXPORT void bridge_free_sync_reply(KorvaleMessage) {}

KORVALE_BRIDGE_EXPORT void workspace_handle_retain(uintptr_t handle_id) {
  std::lock_guard lock(script().mutex);
  ++script().retains[handle_id];
}

KORVALE_BRIDGE_EXPORT void workspace_handle_release(uintptr_t handle_id) {
  std::lock_guard lock(script().mutex);
  ++script().releases[handle_id];
}

KORVALE_BRIDGE_EXPORT void free_zero_copy_buffer_u8(uint8_t* data, int32_t) {
  std::free(data);
  std::lock_guard lock(script().mutex);
  ++script().repliesReleased;
}

// --- the test's controls ---

KORVALE_BRIDGE_EXPORT void scripted_reset(void) {
  std::lock_guard lock(script().mutex);
  Script& s = script();
  s.contentHash = KORVALE_BRIDGE_CONTENT_HASH;
  s.replies.clear();
  s.queued.clear();
  s.arguments.clear();
  s.echoFrom.clear();
  s.calls.clear();
  s.retains.clear();
  s.releases.clear();
  s.hold = false;
  s.pending.clear();
  s.repliesReleased = 0;
}

KORVALE_BRIDGE_EXPORT void scripted_set_content_hash(int32_t hash) {
  std::lock_guard lock(script().mutex);
  script().contentHash = hash;
}

KORVALE_BRIDGE_EXPORT void scripted_set_reply(int32_t function_id, const uint8_t* bytes,
                                              int32_t length) {
  std::lock_guard lock(script().mutex);
  script().replies[function_id].assign(bytes, bytes + length);
}

KORVALE_BRIDGE_EXPORT void scripted_queue_reply(int32_t function_id, const uint8_t* bytes,
                                                int32_t length) {
  std::lock_guard lock(script().mutex);
  script().queued[function_id].emplace_back(bytes, bytes + length);
}

// The size of the argument bytes of call `index` (0-based) of a function, or -1 when that call
// was not made; with `destination`, the bytes are copied there too.
KORVALE_BRIDGE_EXPORT int32_t scripted_arguments(int32_t function_id, int32_t index,
                                                 uint8_t* destination) {
  std::lock_guard lock(script().mutex);
  const auto& made = script().arguments[function_id];
  if (index < 0 || static_cast<size_t>(index) >= made.size()) return -1;
  const std::vector<uint8_t>& bytes = made[static_cast<size_t>(index)];
  if (destination && !bytes.empty()) std::memcpy(destination, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

KORVALE_BRIDGE_EXPORT void scripted_set_echo(int32_t function_id, int32_t from_offset) {
  std::lock_guard lock(script().mutex);
  script().echoFrom[function_id] = from_offset;
}

KORVALE_BRIDGE_EXPORT int32_t scripted_calls(int32_t function_id) {
  std::lock_guard lock(script().mutex);
  return script().calls[function_id];
}

KORVALE_BRIDGE_EXPORT int32_t scripted_retains(uint64_t handle_id) {
  std::lock_guard lock(script().mutex);
  return script().retains[handle_id];
}

KORVALE_BRIDGE_EXPORT int32_t scripted_releases(uint64_t handle_id) {
  std::lock_guard lock(script().mutex);
  return script().releases[handle_id];
}

KORVALE_BRIDGE_EXPORT int32_t scripted_replies_released(void) {
  std::lock_guard lock(script().mutex);
  return script().repliesReleased;
}

KORVALE_BRIDGE_EXPORT void scripted_hold_replies(bool hold) {
  std::lock_guard lock(script().mutex);
  script().hold = hold;
}

// Posts the held replies from `threads` threads at once, then waits for them.
KORVALE_BRIDGE_EXPORT void scripted_post_held(int32_t threads) {
  std::vector<Pending> pending;
  {
    std::lock_guard lock(script().mutex);
    pending.swap(script().pending);
  }
  std::vector<std::thread> posters;
  for (int32_t t = 0; t < threads; ++t) {
    posters.emplace_back([&pending, t, threads] {
      for (size_t i = static_cast<size_t>(t); i < pending.size();
           i += static_cast<size_t>(threads)) {
        postReply(pending[i].port, std::move(pending[i].reply));
      }
    });
  }
  for (auto& poster : posters) poster.join();
}

}  // extern "C"
