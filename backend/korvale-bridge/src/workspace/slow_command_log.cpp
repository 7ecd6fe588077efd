#include "workspace/slow_command_log.hpp"

#include "logging/log.hpp"

namespace korvale::workspace {

std::string slow_command_line(std::string_view command, int64_t ms, std::string_view label) {
  std::string line = "slow ";
  line.append(command).append(" ").append(std::to_string(ms)).append("ms queue=").append(label);
  return line;
}

void log_slow_command(std::string_view command, int64_t ms, std::string_view label) {
  logging::write(logging::Level::Info, "KorvaleWorkspace", slow_command_line(command, ms, label));
}

}  // namespace korvale::workspace
