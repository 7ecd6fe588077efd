// A bounded multi-producer, single-consumer channel: the lane on which the workspace's job threads
// hand commands to one serving thread.
//
// Senders never wait in try_send: a full lane or a lane whose receiver is gone is answered at once,
// so a job thread waits only for its own reply. The blocking send exists for the shutdown message,
// which must get through however busy the lane is. The receiver sees the lane closed once every
// sender is gone and the queue is empty; when the receiver goes, whatever is still queued is
// destroyed (which, for commands, closes their reply channels).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "workspace/spin_wait.hpp"

namespace korvale::workspace {

enum class Offer { Accepted, Full, Disconnected };

template <class T>
class LaneSender;
template <class T>
class LaneReceiver;
template <class T>
std::pair<LaneSender<T>, LaneReceiver<T>> make_lane(size_t capacity);

namespace detail {

template <class T>
struct LaneState {
  explicit LaneState(size_t capacity) : slots(capacity) {}

  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::vector<std::optional<T>> slots;  // a ring of `capacity` slots, allocated once
  size_t head = 0;
  size_t count = 0;
  std::atomic<size_t> visible_count{0};  // `count`, readable without the lock while spinning
  size_t senders = 1;
  bool receiver_alive = true;

  bool full() const { return count == slots.size(); }
  void push(T&& value) {
    slots[(head + count) % slots.size()].emplace(std::move(value));
    visible_count.store(++count, std::memory_order_relaxed);
  }
  T pop() {
    T value = std::move(*slots[head]);
    slots[head].reset();
    head = (head + 1) % slots.size();
    visible_count.store(--count, std::memory_order_relaxed);
    return value;
  }
};

}  // namespace detail

template <class T>
class LaneSender {
 public:
  LaneSender(const LaneSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  LaneSender(LaneSender&& other) noexcept : state_(std::move(other.state_)) {}
  LaneSender& operator=(LaneSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~LaneSender() { release(); }

  // Offers `value` without waiting. Moves from `value` only when the lane accepts it.
  Offer try_send(T& value) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return Offer::Disconnected;
    if (state_->full()) return Offer::Full;
    state_->push(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return Offer::Accepted;
  }

  // Waits, without a time limit, while the lane is full. False when the receiver is gone; `value`
  // is then destroyed.
  bool send(T value) const {
    std::unique_lock lock(state_->mutex);
    state_->not_full.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
    if (!state_->receiver_alive) return false;
    state_->push(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return true;
  }

 private:
  friend std::pair<LaneSender<T>, LaneReceiver<T>> make_lane<T>(size_t capacity);
  explicit LaneSender(std::shared_ptr<detail::LaneState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->not_empty.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::LaneState<T>> state_;
};

template <class T>
class LaneReceiver {
 public:
  LaneReceiver(LaneReceiver&& other) noexcept : state_(std::move(other.state_)) {}
  LaneReceiver& operator=(LaneReceiver&&) = delete;
  LaneReceiver(const LaneReceiver&) = delete;
  ~LaneReceiver() { release(); }

  // The next value in arrival order, waiting without a time limit; nullopt once every sender is
  // gone and nothing is left.
  std::optional<T> receive() {
    spin_until([&] { return state_->visible_count.load(std::memory_order_relaxed) > 0; },
               kLaneSpin);
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait(lock, [&] { return state_->count > 0 || state_->senders == 0; });
    if (state_->count == 0) return std::nullopt;
    T value = state_->pop();
    lock.unlock();
    state_->not_full.notify_one();
    return value;
  }

 private:
  friend std::pair<LaneSender<T>, LaneReceiver<T>> make_lane<T>(size_t capacity);
  explicit LaneReceiver(std::shared_ptr<detail::LaneState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    std::vector<T> discarded;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      while (state_->count > 0) discarded.push_back(state_->pop());
    }
    state_->not_full.notify_all();
    discarded.clear();  // outside the lock: destroying a command closes its reply channel
    state_.reset();
  }

  std::shared_ptr<detail::LaneState<T>> state_;
};

template <class T>
std::pair<LaneSender<T>, LaneReceiver<T>> make_lane(size_t capacity) {
  auto state = std::make_shared<detail::LaneState<T>>(capacity);
  return {LaneSender<T>(state), LaneReceiver<T>(state)};
}

}  // namespace korvale::workspace
