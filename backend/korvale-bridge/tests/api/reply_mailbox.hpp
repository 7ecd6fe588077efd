// The test's host runtime: a port-posting function that keeps every reply per port until a test
// takes it, and can refuse replies. Accepted replies are copied and released at once through the
// release function the test names, as the host runtime's finaliser would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "korvale_bridge.h"

namespace korvale::bridge::testing {

class ReplyMailbox {
 public:
  using Release = void (*)(uint8_t*, int32_t);

  static ReplyMailbox& instance();
  // The port-posting function to store in the library.
  static bool post(int64_t port, const KorvaleMessage* message);

  void reset(Release release, bool accepting = true);
  void set_accepting(bool accepting);
  // The first reply posted on the port, waiting up to `timeout` (long enough for a loaded machine
  // to open a workspace); nullopt when none came.
  std::optional<std::vector<uint8_t>> take(
      int64_t port, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Replies kept on the port (not taken yet).
  size_t pending(int64_t port);
  // Every call of the posting function so far, refused ones included.
  size_t attempts();
  // Waits until `count` posting attempts have been made.
  bool wait_for_attempts(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int64_t, std::deque<std::vector<uint8_t>>> replies_;
  Release release_ = nullptr;
  bool accepting_ = true;
  size_t attempts_ = 0;
};

}  // namespace korvale::bridge::testing
