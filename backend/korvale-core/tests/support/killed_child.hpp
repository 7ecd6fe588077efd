// Crash tests: a forked child runs some work and, at the point where the test wants it to die,
// tells the parent and waits; the parent kills it there with SIGKILL, as a power cut or the task
// manager would, and then inspects what the child left on disk.
#pragma once

#include <functional>

namespace korvale::testing {

// Runs `work` in a forked child. The child is killed with SIGKILL once it calls
// reach_kill_point(); work that returns without reaching it ends the child with status 3.
// True when the child reached the point and died of the kill.
bool run_until_kill_point(const std::function<void()>& work);

// In the child of run_until_kill_point: tells the parent to kill it now, and waits for the kill.
[[noreturn]] void reach_kill_point();

}  // namespace korvale::testing
