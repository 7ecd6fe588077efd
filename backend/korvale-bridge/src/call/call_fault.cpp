#include "call/call_fault.hpp"

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define KORVALE_HAVE_EXECINFO 1
#endif

namespace korvale::bridge {
namespace {

using FailureHook = std::function<void(std::string_view)>;

// Hooks change only in init_app and run only on failures, so a plain mutex is enough.
std::mutex& hook_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::shared_ptr<const FailureHook>& current_hook() {
  static auto* hook = new std::shared_ptr<const FailureHook>;
  return *hook;
}

thread_local std::string recorded_trace;

bool traces_enabled() {
  const char* value = std::getenv(kBacktraceVariable);
  return value != nullptr && std::string_view(value) != "0";
}

std::string capture_trace() {
#ifdef KORVALE_HAVE_EXECINFO
  void* frames[64];
  const int count = backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count),
                                                       &std::free);
  std::string trace = "\nstack backtrace:";
  for (int i = 0; i < count; ++i) {
    trace += "\n  ";
    trace += std::to_string(i);
    trace += ": ";
    trace += symbols ? symbols.get()[i] : "?";
  }
  return trace;
#else
  return {};
#endif
}

}  // namespace

void report_failure(std::string_view message) {
  std::shared_ptr<const FailureHook> hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = current_hook();
  }
  if (hook) (*hook)(message);
}

bool install_trace_hook() {
  const bool variable_was_unset = std::getenv(kBacktraceVariable) == nullptr;
  if (variable_was_unset) {
#ifdef _WIN32
    _putenv_s(kBacktraceVariable, "1");
#else
    ::setenv(kBacktraceVariable, "1", 0);
#endif
  }
  std::lock_guard lock(hook_mutex());
  auto previous = current_hook();
  current_hook() = std::make_shared<const FailureHook>([previous](std::string_view message) {
    if (traces_enabled()) recorded_trace = capture_trace();
    if (previous) (*previous)(message);
  });
  // The codec raises its faults itself; they reach the hook through it.
  wire::fault_hook().store(&report_failure, std::memory_order_release);
  return variable_was_unset;
}

std::string fault_text(std::string_view message) {
  std::string text(message.empty() ? kFailureWithoutMessage : message);
  text += recorded_trace;
  recorded_trace.clear();
  return text;
}

}  // namespace korvale::bridge
