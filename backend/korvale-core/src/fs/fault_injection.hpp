// A test seam for failure paths: makes the Nth file operation of this layer on the calling thread
// fail with Errc::injected_fault, as if the disk had refused it. Counting starts when armed; each
// public function of fs/file.hpp and fs/durable_write.hpp is one operation (a File's reads, writes
// and syncs each count), and clean-up after a failure (removing a temporary file) is not counted,
// so a failure is never hidden by another.
#pragma once

#include <cstdint>

namespace korvale::fs {

// n >= 1 arms the seam for the nth operation from now; 0 disarms it. Either way the count restarts.
void inject_fault_at(uint64_t n);
// Operations counted on this thread since the seam was last armed or disarmed.
uint64_t operations_counted();

// Arms the seam for a scope and disarms it when the scope ends.
class ScopedFault {
 public:
  explicit ScopedFault(uint64_t n) { inject_fault_at(n); }
  ~ScopedFault() { inject_fault_at(0); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

namespace detail {
// Counts one operation; true when it is the one that must fail.
bool fault_due();
}  // namespace detail

}  // namespace korvale::fs
