// One workspace command: the request, the sending end of its one-shot reply channel and the arm
// that serves it on the lane's thread.
//
// A command type is described by a spec struct (the functions of the call interface derive theirs
// from their declarations, functions/function.hpp):
//
//   struct Spec {
//     static constexpr CommandKind kind{"SubmitReview", LaneId::Foreground};
//     using Request = ...;
//     using Response = ...;                 // void when the reply carries no value
//     static Result<Response> run(WorkerStores& stores, Request& request);
//   };
//
// The arm only calls the store operation; turning a CoreError into an ApiError and sending the
// reply is the same for every command and happens here.
#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "error/core_error.hpp"
#include "workspace/api_error.hpp"
#include "workspace/command_kind.hpp"
#include "workspace/reply_channel.hpp"
#include "workspace/worker_stores.hpp"

namespace korvale::workspace {

// The request of a command that carries nothing.
struct NoRequest {};

template <class Spec>
concept CommandSpec = requires(WorkerStores& stores, typename Spec::Request& request) {
  { Spec::kind } -> std::convertible_to<const CommandKind&>;
  typename Spec::Response;
  { Spec::run(stores, request) } -> std::same_as<Result<typename Spec::Response>>;
};

class Command {
 public:
  explicit Command(const CommandKind& kind) noexcept : kind_(&kind) {}
  virtual ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const CommandKind& kind() const { return *kind_; }
  bool is_close() const { return kind_ == &kCloseCommand; }
  // Runs the arm with the serving thread's stores and sends the outcome on the reply channel. A
  // reply that nobody waits for any more is dropped.
  virtual void serve(WorkerStores& stores) = 0;

 private:
  const CommandKind* kind_;
};

// What travels on a lane.
using WorkspaceCommand = std::unique_ptr<Command>;

using CloseReplySender = ReplySender<Reply<void>>;

// The shutdown message of a lane; only WorkspaceHandle::close builds it. The serving loop takes
// its reply sender and answers once the lane's thread has let go of its stores.
class CloseCommand final : public Command {
 public:
  explicit CloseCommand(CloseReplySender reply)
      : Command(kCloseCommand), reply_(std::move(reply)) {}
  CloseReplySender take_reply() { return std::move(reply_); }
  void serve(WorkerStores&) override { reply_.send({}); }

 private:
  CloseReplySender reply_;
};

template <CommandSpec Spec>
class PackagedCommand final : public Command {
 public:
  using Request = typename Spec::Request;
  using Response = typename Spec::Response;

  PackagedCommand(Request request, ReplySender<Reply<Response>> reply)
      : Command(Spec::kind), request_(std::move(request)), reply_(std::move(reply)) {}

  void serve(WorkerStores& stores) override { reply_.send(run_arm(stores)); }

 private:
  Reply<Response> run_arm(WorkerStores& stores) noexcept {
    try {
      auto result = Spec::run(stores, request_);
      if (!result) return std::unexpected(ApiError::from_core_error(std::move(result.error())));
      if constexpr (std::is_void_v<Response>) {
        return {};
      } else {
        return std::move(*result);
      }
    } catch (...) {
      // A fault inside an arm must not take the lane's thread down with every queued command.
      return std::unexpected(internal_error("工作区命令执行失败"));
    }
  }

  Request request_;
  ReplySender<Reply<Response>> reply_;
};

}  // namespace korvale::workspace
