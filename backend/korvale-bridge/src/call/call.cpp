#include "call/call.hpp"

#include <exception>
#include <string>

#include "call/host_runtime.hpp"
#include "call/job_pool.hpp"
#include "logging/log.hpp"

namespace korvale::bridge {
namespace {

void log_failure(const CallInfo& info, std::string_view kind, std::string_view message) {
  logging::write(logging::Level::Warn, "korvale_bridge",
                 std::string(info.functionName) + " (reply port " +
                     std::to_string(info.replyPort.value_or(0)) + ") ended with " +
                     std::string(kind) + ": " + std::string(message));
}

// A call refused at decoding, or ended by a fault the library raised itself.
ReplyBytes fault(const CallInfo& info, std::string_view message) {
  log_failure(info, "a fault", message);
  return fault_reply(fault_text(message));
}

// A programming error (an exception nobody expected) never ends the process: the call answers
// INTERNAL, with the failure's text and trace in the details.
ReplyBytes internal_failure(const CallInfo& info, std::string_view message) {
  report_failure(message);
  log_failure(info, "an internal error", message);
  nlohmann::json details = nlohmann::json::object();
  details["failure"] = fault_text(message);
  return error_reply(ApiError::from_core_error(
      CoreError::internal(std::string(kInternalFailureMessage)).with_details(std::move(details))));
}

// The fault guard: turns whatever escaped a step of the call into its reply.
template <class Step>
ReplyBytes guarded(const CallInfo& info, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const CallFault& failure) {  // already reported when it was raised
    return fault(info, failure.what());
  } catch (const std::exception& failure) {
    return internal_failure(info, failure.what());
  } catch (...) {
    return internal_failure(info, kFailureWithoutMessage);
  }
}

}  // namespace

CallTask prepare_call(const FunctionEntry& entry, ArgumentBuffer& arguments) {
  arguments.check();
  wire::Reader reader(arguments.data(), arguments.buffer_length());
  CallContext call(reader, entry.name);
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
