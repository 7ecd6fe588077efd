// A one-shot reply channel: the serving thread sends one answer, the requesting thread waits for
// it. Releasing the sender without an answer closes the channel, so a waiting requester always
// learns that its command was dropped instead of waiting forever.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "workspace/spin_wait.hpp"

namespace korvale::workspace {

template <class T>
class ReplySender;
template <class T>
class ReplyReceiver;
template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel();

namespace detail {

template <class T>
struct ReplyState {
  enum : uint32_t { kPending, kAnswered, kClosed };
  std::atomic<uint32_t> status{kPending};
  std::atomic<bool> receiver_gone{false};
  std::optional<T> value;  // written once by the sender before `status` becomes kAnswered
};

}  // namespace detail

template <class T>
class ReplySender {
 public:
  ReplySender(ReplySender&& other) noexcept : state_(std::move(other.state_)) {}
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  // Sends the answer; false when the requester no longer waits (the answer is then dropped).
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    if (state->receiver_gone.load(std::memory_order_acquire)) {
      state->status.store(detail::ReplyState<T>::kClosed, std::memory_order_release);
      return false;
    }
    state->value.emplace(std::move(value));
    state->status.store(detail::ReplyState<T>::kAnswered, std::memory_order_release);
    state->status.notify_one();
    return true;
  }

 private:
  friend std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel<T>();
  explicit ReplySender(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}

  void close() {
    if (!state_) return;
    state_->status.store(detail::ReplyState<T>::kClosed, std::memory_order_release);
    state_->status.notify_one();
    state_.reset();
  }

  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <class T>
class ReplyReceiver {
 public:
  ReplyReceiver(ReplyReceiver&& other) noexcept : state_(std::move(other.state_)) {}
  ReplyReceiver& operator=(ReplyReceiver&&) = delete;
  ReplyReceiver(const ReplyReceiver&) = delete;
  ~ReplyReceiver() {
    if (state_) state_->receiver_gone.store(true, std::memory_order_release);
  }

  // Waits without a time limit: the answer, or nullopt when the sender went without answering.
  std::optional<T> wait() {
    using State = detail::ReplyState<T>;
    uint32_t status = State::kPending;
    spin_until(
        [&] {
          return (status = state_->status.load(std::memory_order_acquire)) != State::kPending;
        },
        kReplySpin);
    while (status == State::kPending) {
      state_->status.wait(State::kPending, std::memory_order_acquire);
      status = state_->status.load(std::memory_order_acquire);
    }
    if (status != State::kAnswered) return std::nullopt;
    return std::move(state_->value);
  }

 private:
  friend std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel<T>();
  explicit ReplyReceiver(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel() {
  auto state = std::make_shared<detail::ReplyState<T>>();
  return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

}  // namespace korvale::workspace
