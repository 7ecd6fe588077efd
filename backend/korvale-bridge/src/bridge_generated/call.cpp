#include "bridge_generated/call.hpp"

#include <exception>
#include <string>

#include "bridge_generated/host_runtime.hpp"
#include "bridge_generated/job_pool.hpp"

namespace korvale::bridge {
namespace {

// The fault guard: turns whatever escaped a step of the call into its fault reply.
template <class Step>
ReplyBytes guarded(Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const CallFault& fault) {  // already reported when it was raised
    return fault_reply(fault_text(fault.what()));
  } catch (const std::exception& failure) {
    report_failure(failure.what());
    return fault_reply(fault_text(failure.what()));
  } catch (...) {
    report_failure(kFailureWithoutMessage);
    return fault_reply(fault_text(kFailureWithoutMessage));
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
  auto& pool = JobPool::shared();
  CallTask task;
  auto refusal = guarded([&] {
    task = prepare_call(entry, arguments);
    return ReplyBytes();
  });
  if (!task || refusal.data() != nullptr) {
    task = nullptr;  // gives back a handle reference the preparation had taken
    host::post_reply(reply_port, std::move(refusal));
    return;
  }
  pool.submit([task = std::move(task), reply_port]() mutable {
    auto reply = guarded([&] { return task(); });
    task = nullptr;  // the handle reference goes back, and the cell share is dropped, first
    host::post_reply(reply_port, std::move(reply));
  });
}

}  // namespace korvale::bridge
