#include "probe_commands.hpp"

#include <filesystem>
#include <fstream>

namespace korvale::workspace::probe {

std::multiset<std::string> workspace_threads() {
  std::multiset<std::string> names;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("korvale-")) names.insert(name);
  }
  return names;
}

bool workspace_threads_end() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!workspace_threads().empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace korvale::workspace::probe
