// The host runtime that receives the replies: its port-posting function and the count of live
// application runtimes. Replies are posted from the job pool's threads.
#pragma once

#include <cstdint>

#include "call/wire_buffers.hpp"
#include "korvale_bridge.h"

namespace korvale::bridge::host {

// Replaces the function every reply is posted through.
void store_post_function(KorvalePostMessageFn post_message);

// Posts one reply on `port`. Ownership of the bytes passes to the receiver when it accepts them;
// a refused reply, or one posted before any function was stored, is freed here.
void post_reply(int64_t port, ReplyBytes reply);

// One more live application runtime; returns the callback that reports its shutdown. When the
// last runtime has shut down, every later reply is dropped and freed.
KorvaleShutdownCallback runtime_started();

}  // namespace korvale::bridge::host
