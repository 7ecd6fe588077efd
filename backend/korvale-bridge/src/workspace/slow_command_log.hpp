// The slow-command line of the workspace's command loops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvale::workspace {

// "slow GetStudyQueue 135ms queue=foreground"
std::string slow_command_line(std::string_view command, int64_t ms, std::string_view label);

// Writes the line to the backend's log at the information level, target "KorvaleWorkspace".
void log_slow_command(std::string_view command, int64_t ms, std::string_view label);

}  // namespace korvale::workspace
