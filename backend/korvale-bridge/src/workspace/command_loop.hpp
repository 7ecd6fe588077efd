// The frame every serving thread of the workspace shares: receive a command, run its arm, reply,
// and time it for the slow-command log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "workspace/command.hpp"
#include "workspace/lane_channel.hpp"

namespace korvale::workspace {

using LaneReceiverOfCommands = LaneReceiver<WorkspaceCommand>;
using LaneSenderOfCommands = LaneSender<WorkspaceCommand>;

// Serves the lane's commands one at a time, in arrival order, until a Close arrives or the lane is
// closed and empty. `label` names the lane in the slow-command log.
//
// Without `on_close` the loop hands Close's reply sender back to the caller, which answers it
// after its own shutdown (the workspace thread). With `on_close` the loop calls it (the queue
// thread lets go of its store), answers Close itself and returns nothing.
std::optional<CloseReplySender> serve_lane(LaneReceiverOfCommands& lane, std::string_view label,
                                           WorkerStores& stores,
                                           const std::function<void()>& on_close = {});

// Whole milliseconds of a duration, rounded down: 99.9 ms counts as 99.
int64_t elapsed_whole_ms(std::chrono::steady_clock::duration elapsed);

// Times one command from dispatch until it is answered or dropped, and writes the line
// "slow {name} {ms}ms queue={label}" when that took 100 ms or more.
class SlowCommandTimer {
 public:
  SlowCommandTimer(const CommandKind& kind, std::string_view label)
      : name_(kind.name), label_(label), start_(std::chrono::steady_clock::now()) {}
  ~SlowCommandTimer();
  SlowCommandTimer(const SlowCommandTimer&) = delete;
  SlowCommandTimer& operator=(const SlowCommandTimer&) = delete;

 private:
  std::string_view name_;
  std::string_view label_;
  std::chrono::steady_clock::time_point start_;
};

inline constexpr int64_t kSlowCommandThresholdMs = 100;

}  // namespace korvale::workspace
