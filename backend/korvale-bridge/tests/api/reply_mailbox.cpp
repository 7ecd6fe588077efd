#include "reply_mailbox.hpp"

namespace korvale::bridge::testing {

ReplyMailbox& ReplyMailbox::instance() {
  static ReplyMailbox mailbox;
  return mailbox;
}

bool ReplyMailbox::post(int64_t port, const KorvaleMessage* message) {
  auto& box = instance();
  std::lock_guard lock(box.mutex_);
  ++box.attempts_;
  box.changed_.notify_all();
  if (!box.accepting_) return false;
  box.replies_[port].emplace_back(message->data, message->data + message->length);
  box.release_(message->data, static_cast<int32_t>(message->length));
  return true;
}

void ReplyMailbox::reset(Release release, bool accepting) {
  std::lock_guard lock(mutex_);
  replies_.clear();
  release_ = release;
  accepting_ = accepting;
  attempts_ = 0;
}

void ReplyMailbox::set_accepting(bool accepting) {
  std::lock_guard lock(mutex_);
  accepting_ = accepting;
}

std::optional<std::vector<uint8_t>> ReplyMailbox::take(int64_t port,
                                                       std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return !replies_[port].empty(); })) {
    return std::nullopt;
  }
  auto reply = std::move(replies_[port].front());
  replies_[port].pop_front();
  return reply;
}

size_t ReplyMailbox::pending(int64_t port) {
  std::lock_guard lock(mutex_);
  return replies_[port].size();
}

size_t ReplyMailbox::attempts() {
  std::lock_guard lock(mutex_);
  return attempts_;
}

bool ReplyMailbox::wait_for_attempts(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return attempts_ >= count; });
}

}  // namespace korvale::bridge::testing
