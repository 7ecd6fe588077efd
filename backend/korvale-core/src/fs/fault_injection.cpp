#include "fs/fault_injection.hpp"

namespace korvale::fs {

namespace {

// Per thread: each store runs its operations on one thread, and a test arms the seam on its own.
thread_local uint64_t fault_at = 0;
thread_local uint64_t counted = 0;

}  // namespace

void inject_fault_at(uint64_t n) {
  fault_at = n;
  counted = 0;
}

uint64_t operations_counted() {
  return counted;
}

namespace detail {

bool fault_due() {
  ++counted;
  return fault_at != 0 && counted == fault_at;
}

}  // namespace detail

}  // namespace korvale::fs
