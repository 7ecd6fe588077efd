// Faults of the call codec: bytes that cannot be decoded (too short, a negative length, text that
// is not UTF-8, an unknown variant) or a value too large to encode. A fault is thrown as
// wire::Fault; whoever runs the codec catches it at its boundary (the backend turns it into a
// fault reply, the application into a decoding error).
//
// A process may install one fault hook; it runs on the raising thread before the throw, so it can
// record where the fault happened (the backend records the stack trace there).
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace korvale::bridge::wire {

class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using FaultHook = void (*)(std::string_view message);

inline std::atomic<FaultHook>& fault_hook() {
  static std::atomic<FaultHook> hook{nullptr};
  return hook;
}

// Runs the fault hook for the message, then throws Fault.
[[noreturn]] inline void raise_fault(std::string message) {
  if (const FaultHook hook = fault_hook().load(std::memory_order_acquire)) hook(message);
  throw Fault(std::move(message));
}

}  // namespace korvale::bridge::wire
