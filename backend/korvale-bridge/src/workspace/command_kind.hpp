// What the workspace knows of a command: its name, as the slow-command log writes it, and the lane
// it travels on. Every function of the call interface that reaches a store declares its command
// (functions/function.hpp), which derives the kind from the declaration; Close is the workspace's
// own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvale::workspace {

// The five lanes: bounded queues of commands, each served by one thread.
enum class LaneId : uint8_t { Foreground, Index, Resources, Diagnostics, VideoExamples };

inline constexpr size_t kLaneCount = 5;
// Capacities 64, 1, 8, 4 and 2.
size_t lane_capacity(LaneId lane);
// The serving thread's name: "korvale-workspace", "korvale-index", ...
std::string_view lane_thread_name(LaneId lane);

// A command kind lives in static storage for the whole process; commands refer to it by address.
// The lane is where the command belongs when the workspace has all five; in-memory mode serves
// every lane on the foreground lane.
struct CommandKind {
  std::string_view name;
  LaneId lane = LaneId::Foreground;
};

// The shutdown message of a lane.
inline constexpr CommandKind kCloseCommand{"Close", LaneId::Foreground};

}  // namespace korvale::workspace
