#include "workspace/command_kind.hpp"

namespace korvale::workspace {

size_t lane_capacity(LaneId lane) {
  switch (lane) {
    case LaneId::Foreground:
      return 64;
    case LaneId::Index:
      return 1;
    case LaneId::Resources:
      return 8;
    case LaneId::Diagnostics:
      return 4;
    case LaneId::VideoExamples:
      return 2;
  }
  return 1;
}

std::string_view lane_thread_name(LaneId lane) {
  switch (lane) {
    case LaneId::Foreground:
      return "korvale-workspace";
    case LaneId::Index:
      return "korvale-index";
    case LaneId::Resources:
      return "korvale-resources";
    case LaneId::Diagnostics:
      return "korvale-diagnostics";
    case LaneId::VideoExamples:
      return "korvale-video-examples";
  }
  return "korvale-workspace";
}

}  // namespace korvale::workspace
