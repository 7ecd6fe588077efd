#include "workspace/command_loop.hpp"

#include <string>

#include "workspace/slow_command_log.hpp"

namespace korvale::workspace {

int64_t elapsed_whole_ms(std::chrono::steady_clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  return static_cast<int64_t>(seconds.count()) * 1000 +
         static_cast<int64_t>(nanos.count()) / 1'000'000;
}

SlowCommandTimer::~SlowCommandTimer() {
  const int64_t ms = elapsed_whole_ms(std::chrono::steady_clock::now() - start_);
  if (ms >= kSlowCommandThresholdMs) log_slow_command(name_, ms, label_);
}

std::optional<CloseReplySender> serve_lane(LaneReceiverOfCommands& lane, std::string_view label,
                                           WorkerStores& stores,
                                           const std::function<void()>& on_close) {
  while (auto command = lane.receive()) {
    SlowCommandTimer timer((*command)->kind(), label);
    if ((*command)->is_close()) {
      auto reply = static_cast<CloseCommand&>(**command).take_reply();
      if (!on_close) return reply;
      on_close();
      reply.send({});
      return std::nullopt;
    }
    (*command)->serve(stores);
    command->reset();  // the request goes before the timer ends, as its arm is done with it
  }
  return std::nullopt;
}

}  // namespace korvale::workspace
