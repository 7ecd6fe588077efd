#include "workspace/slow_command_log.hpp"

#include <iostream>
#include <mutex>

namespace korvale::workspace {

std::string slow_command_line(std::string_view command, int64_t ms, std::string_view label) {
  std::string line = "slow ";
  line.append(command).append(" ").append(std::to_string(ms)).append("ms queue=").append(label);
  return line;
}

void log_slow_command(std::string_view command, int64_t ms, std::string_view label) {
  static std::mutex log_mutex;  // lines of different lanes must not interleave
  const std::string line = slow_command_line(command, ms, label) + '\n';
  std::lock_guard lock(log_mutex);
  std::clog << line;
}

}  // namespace korvale::workspace
