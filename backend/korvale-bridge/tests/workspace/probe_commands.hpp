// Commands for exercising the workspace's lanes and threads without touching a store: they report
// where they ran, fail, throw, sleep or wait for the test to let them finish. Each takes the kind
// of a real command (Of<calls::...>, or a kind below), so it travels on that command's lane and
// carries its name into the slow log.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "functions/all.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace::probe {

namespace calls = bridge::calls;

// The kind of a declared function's command.
template <class Call>
using Of = bridge::functions::Command<Call>;

// Kinds of the video-example lane, whose functions this build does not serve yet.
struct IndexVideoExampleChunk {
  static constexpr CommandKind kind{"IndexVideoExampleChunk", LaneId::VideoExamples};
};
struct ListVideoStudyExamples {
  static constexpr CommandKind kind{"ListVideoStudyExamples", LaneId::VideoExamples};
};

// Opened once by the test; commands waiting on it are released together.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  // Waits until `count` commands have reached the gate.
  void await_arrivals(int count) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return arrived_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int arrived_ = 0;
};

inline std::string current_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

template <class K>
struct WhereAmI {
  static constexpr const CommandKind& kind = K::kind;
  using Request = NoRequest;
  using Response = std::string;
  static Result<std::string> run(WorkerStores&, NoRequest&) { return current_thread_name(); }
};

template <class K>
struct Echo {
  static constexpr const CommandKind& kind = K::kind;
  using Request = int;
  using Response = int;
  static Result<int> run(WorkerStores&, int& value) { return value; }
};

template <class K>
struct WaitAtGate {
  static constexpr const CommandKind& kind = K::kind;
  using Request = std::shared_ptr<Gate>;
  using Response = void;
  static Status run(WorkerStores&, std::shared_ptr<Gate>& gate) {
    gate->pass();
    return {};
  }
};

template <class K>
struct SleepFor {
  static constexpr const CommandKind& kind = K::kind;
  using Request = std::chrono::milliseconds;
  using Response = void;
  static Status run(WorkerStores&, std::chrono::milliseconds& duration) {
    std::this_thread::sleep_for(duration);
    return {};
  }
};

template <class K>
struct FailWith {
  static constexpr const CommandKind& kind = K::kind;
  using Request = CoreError;
  using Response = int;
  static Result<int> run(WorkerStores&, CoreError& error) { return fail(error); }
};

template <class K>
struct Throw {
  static constexpr const CommandKind& kind = K::kind;
  using Request = NoRequest;
  using Response = int;
  static Result<int> run(WorkerStores&, NoRequest&) { throw std::runtime_error("boom"); }
};

// Names of this process's threads that belong to a workspace ("korvale-..." as Linux keeps them).
std::multiset<std::string> workspace_threads();
// Waits up to two seconds for every workspace thread to end; true when none is left.
bool workspace_threads_end();

}  // namespace korvale::workspace::probe
