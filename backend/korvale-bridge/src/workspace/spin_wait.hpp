// A short busy wait before a thread parks. A command round trip would otherwise pay two thread
// wake-ups (the lane's thread, then the caller), each several microseconds; a thread that keeps
// polling for a few tens of microseconds catches the next command or the reply without one.
#pragma once

#include <chrono>
#include <thread>

namespace korvale::workspace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls `ready` for at most `budget`; true as soon as it holds.
template <class Ready>
bool spin_until(Ready&& ready, std::chrono::nanoseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      cpu_relax();
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The thread this one waits for may have been woken on this very processor: let it run.
    std::this_thread::yield();
  }
}

inline constexpr std::chrono::microseconds kReplySpin{20};
inline constexpr std::chrono::microseconds kLaneSpin{50};

}  // namespace korvale::workspace
