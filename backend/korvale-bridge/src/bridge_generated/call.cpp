#include "bridge_generated/call.hpp"

#include <exception>
#include <string>

#include "bridge_generated/host_runtime.hpp"
#include "bridge_generated/job_pool.hpp"
#include "logging/log.hpp"

namespace korvale::bridge {
namespace {

ReplyBytes fault(const CallInfo& info, std::string_view message) {
  logging::write(logging::Level::Warn, "korvale_bridge",
                 std::string(info.functionName) + " (reply port " +
                     std::to_string(info.replyPort.value_or(0)) +
                     ") ended with a fault: " + std::string(message));
  return fault_reply(fault_text(message));
}

// The fault guard: turns whatever escaped a step of the call into its fault reply.
template <class Step>
ReplyBytes guarded(const CallInfo& info, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const CallFault& failure) {  // already reported when it was raised
    return fault(info, failure.what());
  } catch (const std::exception& failure) {
    report_failure(failure.what());
    return fault(info, failure.what());
  } catch (...) {
    report_failure(kFailureWithoutMessage);
    return fault(info, kFailureWithoutMessage);
  }
}

}  // namespace

CallTask prepare_call(const FunctionEntry& entry, ArgumentBuffer& arguments) {
  if (entry.prepare == nullptr) {
    raise_fault("function " + std::string(entry.name) + " is not available");
  }
  arguments.check();
  wire::Reader reader(arguments.data(), arguments.buffer_length());
  CallContext call(reader);
  CallTask task = entry.prepare(call);
  arguments.finish(reader.position());
  return task;
}

void dispatch_call(const FunctionEntry& entry, int64_t reply_port, ArgumentBuffer& arguments) {
  const CallInfo info{entry.name, reply_port, CallMode::Normal};
  auto& pool = JobPool::shared();
  CallTask task;
  auto refusal = guarded(info, [&] {
    task = prepare_call(entry, arguments);
    return ReplyBytes();
  });
  if (!task || refusal.data() != nullptr) {
    task = nullptr;  // gives back a handle reference the preparation had taken
    host::post_reply(reply_port, std::move(refusal));
    return;
  }
  pool.submit([task = std::move(task), info]() mutable {
    auto reply = guarded(info, [&] { return task(); });
    task = nullptr;  // the handle reference goes back, and the cell share is dropped, first
    host::post_reply(*info.replyPort, std::move(reply));
  });
}

}  // namespace korvale::bridge
