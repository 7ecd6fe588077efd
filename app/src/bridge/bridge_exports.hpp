// The exports of the backend library the client calls, bound by name when the library is loaded.
#pragma once

#include <cstdint>

#include "korvale_bridge.h"

namespace korvale::app {

struct BridgeExports {
  int32_t (*contentHash)() = nullptr;
  void (*storePostObject)(KorvalePostMessageFn) = nullptr;
  intptr_t (*initHostApi)(void*) = nullptr;
  KorvaleShutdownCallback (*createShutdownCallback)() = nullptr;
  uint8_t* (*bufferNew)(int32_t) = nullptr;
  uint8_t* (*bufferResize)(uint8_t*, int32_t, int32_t) = nullptr;
  void (*bufferFree)(uint8_t*, int32_t) = nullptr;
  void (*dispatchPrimary)(int32_t, int64_t, uint8_t*, int32_t, int32_t) = nullptr;
  void (*handleRetain)(uintptr_t) = nullptr;
  void (*handleRelease)(uintptr_t) = nullptr;
  void (*freeReply)(uint8_t*, int32_t) = nullptr;
};

}  // namespace korvale::app
