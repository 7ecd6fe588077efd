#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "call/call.hpp"
#include "call/host_runtime.hpp"
#include "call/job_pool.hpp"
#include "call/preparation.hpp"
#include "reply_mailbox.hpp"
#include "wire/api_error.hpp"
#include "wire_bytes.hpp"

namespace korvale::bridge {
namespace {

using namespace std::chrono_literals;
using testing::ReplyMailbox;
using testing::WireBytes;
using testing::WireCursor;

// A gate that calls wait behind until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  bool wait_until_waiting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

// A handle whose methods the tests reach through the dispatcher.
struct Probe {
  std::expected<int64_t, ApiError> add(int64_t a, int32_t b) const { return a + b; }
  std::expected<void, ApiError> refuse(std::string field) const {
    return std::unexpected(
        ApiError::from_core_error(CoreError::invalid_field(field, "内容不能为空")));
  }
  std::expected<std::string, ApiError> crash() const {
    throw std::out_of_range("index 3 out of range");
  }
  std::expected<int32_t, ApiError> hold(int32_t value) const {
    gate->pass();
    return value;
  }
  Gate* gate = nullptr;
};

// Functions served by jobs on the probe handle, declared as the library declares its own.
struct ProbeAdd {
  static auto job(const Probe& probe, int64_t a, int32_t b) { return probe.add(a, b); }
};
struct ProbeRefuse {
  static auto job(const Probe& probe, std::string field) { return probe.refuse(field); }
};
struct ProbeCrash {
  static auto job(const Probe& probe) { return probe.crash(); }
};
struct ProbeHold {
  static auto job(const Probe& probe, int32_t value) { return probe.hold(value); }
};

const FunctionEntry kAdd{"probe_add", true, &prepare_job<ProbeAdd, true>};
const FunctionEntry kRefuse{"probe_refuse", true, &prepare_job<ProbeRefuse, true>};
const FunctionEntry kCrash{"probe_crash", true, &prepare_job<ProbeCrash, true>};
const FunctionEntry kHold{"probe_hold", true, &prepare_job<ProbeHold, true>};
// A preparation that faults after taking the call's handle reference, as a malformed argument
// does.
CallTask fault_after_the_handle(CallContext& call) {
  auto reference = call.read_handle<Probe>();  // goes back as the fault leaves this scope
  raise_fault("function " + std::string(call.function_name()) + " is not available");
}
const FunctionEntry kFaulting{"probe_missing", true, &fault_after_the_handle};

void release_reply(uint8_t* data, int32_t) {
  std::free(data);
}

class CallDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ReplyMailbox::instance().reset(&release_reply);
    host::store_post_function(&ReplyMailbox::post);
    cell_ = std::make_shared<HandleCell<Probe>>();
    cell_->handle.gate = &gate_;
    id_ = *handle_registry<Probe>().register_cell(cell_);
  }
  void TearDown() override {
    gate_.open();
    handle_registry<Probe>().release(id_);
  }

  // Calls as the application does: one more reference for the call, then the arguments after
  // the handle id in a buffer the library frees.
  void call(const FunctionEntry& entry, int64_t port, const WireBytes& arguments,
            int32_t buffer_length = -1, int32_t data_length = -1, HandleId id = 0) {
    handle_registry<Probe>().retain(id_);
    WireBytes bytes;
    bytes.u64(id ? id : id_).append(arguments);
    const auto size = static_cast<int32_t>(bytes.size());
    if (buffer_length < 0) buffer_length = size;
    if (data_length < 0) data_length = size;
    auto* buffer = static_cast<uint8_t*>(std::calloc(std::max(buffer_length, 1), 1));
    std::memcpy(buffer, bytes.bytes().data(), std::min(size, buffer_length));
    ArgumentBuffer argument_buffer(buffer, buffer_length, data_length);
    dispatch_call(entry, port, argument_buffer);
  }

  std::vector<uint8_t> reply(int64_t port) {
    auto bytes = ReplyMailbox::instance().take(port);
    EXPECT_TRUE(bytes) << "no reply on port " << port;
    return bytes.value_or(std::vector<uint8_t>{});
  }

  uint32_t references() { return handle_registry<Probe>().reference_count(id_); }

  // Replies are posted after the call's reference is given back; this waits for that.
  bool references_back_to(uint32_t count) {
    for (int i = 0; i < 1000 && references() != count; ++i) std::this_thread::sleep_for(1ms);
    return references() == count;
  }

  Gate gate_;
  std::shared_ptr<HandleCell<Probe>> cell_;
  HandleId id_ = 0;
};

TEST_F(CallDispatch, MethodCallAnswersAndGivesItsReferenceBack) {
  call(kAdd, 11, WireBytes().i64(40).i32(2));
  const auto bytes = reply(11);
  WireCursor cursor(bytes);
  EXPECT_EQ(cursor.u8(), 0);
  EXPECT_EQ(cursor.i64(), 42);
  EXPECT_TRUE(cursor.at_end());
  EXPECT_EQ(references(), 1u);
}

TEST_F(CallDispatch, AnErrorOutcomeIsAnErrorReply) {
  call(kRefuse, 12, WireBytes().text("target"));
  const auto bytes = reply(12);
  WireCursor cursor(bytes);
  EXPECT_EQ(cursor.u8(), 1);
  const auto error = testing::read_api_error(cursor);
  EXPECT_EQ(error.code, "INVALID_ARGUMENT");
  EXPECT_EQ(error.message, "内容不能为空");
  EXPECT_EQ(error.details, R"({"field":"target"})");
  EXPECT_FALSE(error.retryable);
  EXPECT_TRUE(cursor.at_end());
}

TEST_F(CallDispatch, AnUnexpectedExceptionIsAnInternalErrorThatReleasesTheCall) {
  call(kCrash, 13, WireBytes());
  const auto bytes = reply(13);
  WireCursor cursor(bytes);
  EXPECT_EQ(cursor.u8(), 1);
  const auto error = testing::read_api_error(cursor);
  EXPECT_EQ(error.code, "INTERNAL");
  EXPECT_EQ(error.message, "霁岚英语后台发生内部错误");
  EXPECT_EQ(error.details.rfind(R"({"failure":"index 3 out of range)", 0), 0u) << error.details;
  EXPECT_FALSE(error.retryable);
  EXPECT_EQ(references(), 1u);
  // The handle's lock was let go: the next call on it runs.
  call(kAdd, 13, WireBytes().i64(1).i32(1));
  EXPECT_EQ(reply(13).at(0), 0);
}

struct Malformed {
  const char* name;
  int32_t extra_buffer = 0;  // relative to the encoded arguments
  int32_t extra_data = 0;
  bool unknown_handle = false;
  const char* fault;
};

class MalformedCall : public CallDispatch, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedCall, GetsAFaultAndQueuesNothing) {
  const auto& c = GetParam();
  const auto arguments = WireBytes().i64(1).i32(2);
  const auto size = static_cast<int32_t>(arguments.size() + 8);
  call(kAdd, 20, arguments, size + c.extra_buffer, size + c.extra_data,
       c.unknown_handle ? id_ + 1000 : 0);
  const auto bytes = reply(20);
  WireCursor cursor(bytes);
  ASSERT_EQ(cursor.u8(), 3) << c.name;
  EXPECT_NE(cursor.text().find(c.fault), std::string::npos) << c.name;
  EXPECT_EQ(ReplyMailbox::instance().pending(20), 0u) << "exactly one reply";
  if (c.unknown_handle) {
    EXPECT_EQ(references(), 2u) << "the registry is unchanged";
    handle_registry<Probe>().release(id_);
  } else {
    EXPECT_EQ(references(), 1u) << "the decoded handle reference went back";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, MalformedCall,
    ::testing::Values(
        Malformed{"one byte too long", 1, 1, false, "arguments took 20"},
        Malformed{"data length shorter than the arguments", 0, -1, false, "arguments took 20"},
        Malformed{"buffer shorter than the arguments", -1, -1, false, "argument buffer too short"},
        Malformed{"unregistered handle", 0, 0, true, "is not registered"}));

TEST_F(CallDispatch, InconsistentLengthsGetAFault) {
  const struct {
    int32_t buffer_length;
    int32_t data_length;
  } cases[] = {{-1, 0}, {8, -1}, {8, 9}};
  int64_t port = 30;
  for (const auto& c : cases) {
    auto* buffer = static_cast<uint8_t*>(std::calloc(16, 1));
    ArgumentBuffer arguments(buffer, c.buffer_length, c.data_length);
    dispatch_call(kAdd, port, arguments);
    const auto bytes = reply(port);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], 3) << c.buffer_length << "/" << c.data_length;
    ++port;
  }
}

TEST_F(CallDispatch, APreparationThatFaultsAnswersTheFaultAndGivesTheReferenceBack) {
  call(kFaulting, 40, WireBytes());
  const auto bytes = reply(40);
  WireCursor cursor(bytes);
  EXPECT_EQ(cursor.u8(), 3);
  EXPECT_EQ(cursor.text().rfind("function probe_missing is not available", 0), 0u);
  EXPECT_TRUE(references_back_to(1)) << "the call's reference goes back with the fault";
}

TEST_F(CallDispatch, CallsOnOneHandleRunAtTheSameTime) {
  if (JobPool::shared().worker_count() < 2) GTEST_SKIP() << "needs two workers";
  call(kHold, 50, WireBytes().i32(1));
  call(kHold, 51, WireBytes().i32(2));
  EXPECT_TRUE(gate_.wait_until_waiting(2)) << "both calls are inside the handle's shared lock";
  gate_.open();
  EXPECT_EQ(reply(50).size(), 5u);
  EXPECT_EQ(reply(51).size(), 5u);
}

TEST_F(CallDispatch, MoreCallsThanWorkersEachGetOneReply) {
  const auto workers = static_cast<int>(JobPool::shared().worker_count());
  const int calls = workers + 6;
  for (int i = 0; i < calls; ++i) call(kHold, 100 + i, WireBytes().i32(i));
  ASSERT_TRUE(gate_.wait_until_waiting(workers));
  EXPECT_EQ(ReplyMailbox::instance().attempts(), 0u) << "every worker is busy, the rest queue";
  gate_.open();
  for (int i = 0; i < calls; ++i) {
    const auto bytes = reply(100 + i);
    WireCursor cursor(bytes);
    EXPECT_EQ(cursor.u8(), 0);
    EXPECT_EQ(cursor.i32(), i);
  }
  EXPECT_TRUE(ReplyMailbox::instance().wait_for_attempts(calls));
  EXPECT_EQ(ReplyMailbox::instance().attempts(), static_cast<size_t>(calls));
  EXPECT_EQ(references(), 1u);
}

TEST_F(CallDispatch, RefusedRepliesAreFreedByTheLibrary) {
  ReplyMailbox::instance().set_accepting(false);
  for (int i = 0; i < 3; ++i) call(kAdd, 60, WireBytes().i64(i).i32(0));
  call(kAdd, 60, WireBytes().i64(0).i32(0), -1, 7);  // a refused fault reply as well
  EXPECT_TRUE(ReplyMailbox::instance().wait_for_attempts(4));
  EXPECT_EQ(ReplyMailbox::instance().pending(60), 0u);
  // Freeing is checked by the leak sanitizer at exit.
}

TEST_F(CallDispatch, RepliesAfterTheLastRuntimeShutDownAreDropped) {
  auto first = host::runtime_started();
  auto second = host::runtime_started();
  first(nullptr);
  call(kAdd, 70, WireBytes().i64(1).i32(1));
  EXPECT_EQ(reply(70).at(0), 0) << "one runtime is still alive";

  call(kHold, 71, WireBytes().i32(5));
  ASSERT_TRUE(gate_.wait_until_waiting(1));
  second(nullptr);
  gate_.open();
  ASSERT_TRUE(references_back_to(1));
  std::this_thread::sleep_for(100ms);  // the reply is posted right after the reference goes back
  EXPECT_EQ(ReplyMailbox::instance().attempts(), 1u) << "the reply went to the dropping function";

  host::store_post_function(&ReplyMailbox::post);  // a new runtime hands its function over
  call(kAdd, 72, WireBytes().i64(2).i32(2));
  EXPECT_EQ(reply(72).at(0), 0);
}

TEST_F(CallDispatch, FailuresCarryTheStackTraceOnceTheHookIsInstalled) {
  install_trace_hook();
  call(kAdd, 80, WireBytes().i64(1));  // the int32 is missing
  auto bytes = reply(80);
  WireCursor fault(bytes);
  EXPECT_EQ(fault.u8(), 3);
  const auto text = fault.text();
  EXPECT_EQ(text.rfind("argument buffer too short", 0), 0u);
  EXPECT_NE(text.find("\nstack backtrace:\n"), std::string::npos);

  call(kCrash, 81, WireBytes());
  bytes = reply(81);
  WireCursor error(bytes);
  EXPECT_EQ(error.u8(), 1);
  EXPECT_NE(testing::read_api_error(error).details.find("stack backtrace:"), std::string::npos);
}

TEST(JobPool, QueuedJobsStartInArrivalOrder) {
  std::vector<int> order;
  Gate gate;
  {
    JobPool pool(1);
    pool.submit([&] { gate.pass(); });
    for (int i = 0; i < 5; ++i) pool.submit([&order, i] { order.push_back(i); });
    ASSERT_TRUE(gate.wait_until_waiting(1));
    gate.open();
  }  // the pool finishes its queue before it ends
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace korvale::bridge
