// Faults: a call whose arguments cannot be decoded ends with a fault reply instead of an answer. A
// fault is raised as a CallFault exception (the codec's wire::Fault) and caught by the guard at the
// call boundary. Any other
// exception there is a programming error: the call answers an INTERNAL error instead, and the
// process goes on.
//
// Once init_app has installed the trace hook, every failure records the stack trace of the thread
// where it was raised, and the fault reply carries it after the failure's message.
#pragma once

#include <string>
#include <string_view>

#include "wire/fault.hpp"

namespace korvale::bridge {

using CallFault = wire::Fault;

// Runs the failure hook for the message, then throws CallFault.
using wire::raise_fault;

// Runs the failure hook for a failure that was not raised through raise_fault (an exception of a
// library, caught by the fault guard).
void report_failure(std::string_view message);

// The environment variable that switches the recording of stack traces on ("0" keeps it off).
inline constexpr const char* kBacktraceVariable = "KORVALE_BACKTRACE";

// Puts a hook in front of the current one that records the current thread's stack trace and then
// runs the previous hook. Sets kBacktraceVariable to "1" when the environment does not set it;
// returns false when it was set already (the caller logs that the set-up was skipped).
bool install_trace_hook();

// The text of a fault reply (or of an INTERNAL error's details): the message followed by the trace
// recorded on this thread since the last call (nothing when none was recorded). Clears the trace.
std::string fault_text(std::string_view message);

// The text of a failure that carries no message.
inline constexpr std::string_view kFailureWithoutMessage = "unexpected failure without a message";

// The message of the INTERNAL error a call answers when an unexpected exception ended it.
inline constexpr std::string_view kInternalFailureMessage = "霁岚英语后台发生内部错误";

}  // namespace korvale::bridge
