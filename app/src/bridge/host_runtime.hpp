// The host runtime the backend library posts its replies through. A reply port is a number the
// application registers for one reply; the port-posting function handed to the library
// (store_post_object) takes the reply bytes on whatever thread the library posts from and queues
// them onto the UI event loop, where the port's receiver runs. A port can also be opened for
// delivery on the posting thread itself (a caller that blocks on its own, like a benchmark).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "korvale_bridge.h"

namespace korvale::app {

// The bytes of one reply, owned: given back through the posting library's release function.
class ReplyBytes {
 public:
  using Release = void (*)(uint8_t*, int32_t);
  ReplyBytes() = default;
  ReplyBytes(uint8_t* data, size_t length, Release release)
      : _data(data), _length(length), _release(release) {}
  ReplyBytes(ReplyBytes&& other) noexcept;
  ReplyBytes& operator=(ReplyBytes&& other) noexcept;
  ReplyBytes(const ReplyBytes&) = delete;
  ReplyBytes& operator=(const ReplyBytes&) = delete;
  ~ReplyBytes();

  std::span<const uint8_t> bytes() const { return {_data, _length}; }

 private:
  void release();

  uint8_t* _data = nullptr;
  size_t _length = 0;
  Release _release = nullptr;
};

class ReplyPorts {
 public:
  using Receiver = std::function<void(ReplyBytes)>;

  // A port whose one reply runs `receiver` on the UI event loop; `release` is the release
  // function of the library the call goes to.
  static int64_t openOnEventLoop(Receiver receiver, ReplyBytes::Release release);
  // A port whose one reply runs `receiver` on the thread that posts it.
  static int64_t openDirect(Receiver receiver, ReplyBytes::Release release);
  // Forgets a port that will get no reply (the call never reached the library).
  static void close(int64_t port);
  static size_t openPorts();

  // The port-posting function handed to the library: takes the reply when a port waits for it.
  static bool post(int64_t port, const KorvaleMessage* message);
};

}  // namespace korvale::app
