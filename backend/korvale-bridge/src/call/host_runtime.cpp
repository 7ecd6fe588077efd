#include "call/host_runtime.hpp"

#include <atomic>
#include <cstdlib>

#include "call/wire_buffers.hpp"

namespace korvale::bridge::host {
namespace {

std::atomic<KorvalePostMessageFn> post_function{nullptr};
std::atomic<int64_t> live_runtimes{0};

// Stands in for the port-posting function once the application runtime is gone. It takes every
// reply and frees it, so nothing leaks and nothing reaches a runtime that no longer exists.
bool drop_reply(int64_t, const KorvaleMessage* message) {
  release_wiped(message->data);
  return true;
}

void runtime_shut_down(void*) {
  if (live_runtimes.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    post_function.store(&drop_reply, std::memory_order_release);
  }
}

}  // namespace

void store_post_function(KorvalePostMessageFn post_message) {
  post_function.store(post_message, std::memory_order_release);
}

void post_reply(int64_t port, ReplyBytes reply) {
  const auto post = post_function.load(std::memory_order_acquire);
  if (post == nullptr) return;  // nobody to receive it: the reply is freed on return
  const KorvaleMessage message{reply.data(), static_cast<int64_t>(reply.length())};
  if (post(port, &message)) reply.release();
}

KorvaleShutdownCallback runtime_started() {
  live_runtimes.fetch_add(1, std::memory_order_acq_rel);
  return &runtime_shut_down;
}

}  // namespace korvale::bridge::host
