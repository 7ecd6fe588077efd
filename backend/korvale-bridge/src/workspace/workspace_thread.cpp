#include "workspace/workspace_thread.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "workspace/thread_name.hpp"
#include "workspace/workspace_stores.hpp"

namespace korvale::workspace {

namespace {

// A queue thread: serves its lane with a store of its own until Close or until the lane closes,
// then lets go of the store before it answers Close.
void run_queue_thread(LaneId lane, LaneReceiverOfCommands receiver, QueueStores stores) {
  try {
    WorkerStores view = stores.view();
    serve_lane(receiver, lane_thread_name(lane), view, [&stores] { stores.release(); });
  } catch (...) {
    // Only a fault outside every arm gets here; the lane closes with the thread.
  }
  stores.release();
}

// The store of each queue thread, opened on the workspace thread just before the thread starts.
Result<QueueStores> open_queue_stores(LaneId lane, const WorkspaceConfig& config) {
  QueueStores stores;
  if (lane == LaneId::VideoExamples) {
    auto library = library::LibraryRepository::open_secondary_connection(config.database_path);
    if (!library) return fail(std::move(library.error()));
    stores.library.emplace(std::move(*library));
    return stores;
  }
  auto repository = lane == LaneId::Index
                        ? dictionary::repository::open_index_connection(
                              config.database_path, config.builtin_dictionary_database_path)
                        : dictionary::repository::open_resource_connection(
                              config.database_path, config.builtin_dictionary_database_path);
  if (!repository) return fail(std::move(repository.error()));
  stores.dictionary.emplace(std::move(*repository));
  return stores;
}

// Starts the four queue threads in the order index, resources, diagnostics, video examples. On a
// failure the threads already started are detached: they end when start_workspace releases the
// senders of their lanes.
Reply<void> start_queue_threads(const WorkspaceConfig& config, LaneReceivers& lanes,
                                std::vector<std::jthread>& threads) {
  struct Queue {
    LaneId lane;
    LaneReceiverOfCommands* receiver;
    const char* start_failure;
  };
  const Queue queues[] = {
      {LaneId::Index, &lanes.index, "无法启动词典工作队列"},
      {LaneId::Resources, &lanes.resources, "无法启动词典工作队列"},
      {LaneId::Diagnostics, &lanes.diagnostics, "无法启动词典工作队列"},
      {LaneId::VideoExamples, &lanes.video_examples, "无法启动本地视频例句队列"},
  };
  const auto abandon_started = [&threads] {
    for (auto& thread : threads) thread.detach();
    threads.clear();
  };
  for (const auto& queue : queues) {
    auto stores = open_queue_stores(queue.lane, config);
    if (!stores) {
      abandon_started();
      return std::unexpected(ApiError::from_core_error(std::move(stores.error())));
    }
    try {
      threads.emplace_back(run_queue_thread, queue.lane, std::move(*queue.receiver),
                           std::move(*stores));
      name_thread(threads.back(), lane_thread_name(queue.lane));
    } catch (const std::system_error&) {
      abandon_started();
      return std::unexpected(internal_error(queue.start_failure));
    }
  }
  return {};
}

// The workspace thread's body; `queue_threads` lives with the caller so that a fault can let go
// of them without waiting.
void serve_workspace(WorkspaceThreadStart& start, std::vector<std::jthread>& queue_threads) {
  const DatabaseLocation location =
      start.in_memory ? in_memory_location() : DatabaseLocation{start.config.database_path, false};
  auto opened = open_foreground_stores(start.config, location, start.executor);
  if (!opened) {
    start.readiness.send(std::unexpected(ApiError::from_core_error(std::move(opened.error()))));
    return;
  }
  std::optional<ForegroundStores> stores(std::move(*opened));
  if (!start.in_memory) {
    auto started = start_queue_threads(start.config, start.lanes, queue_threads);
    if (!started) {
      stores.reset();  // nothing of a failed start stays open
      start.readiness.send(std::move(started));
      return;
    }
  }
  start.readiness.send({});

  WorkerStores view = stores->view();
  auto close_reply = serve_lane(start.lanes.foreground, "foreground", view);

  stores.reset();  // releases sync, library, learning, dictionary, in that order
  for (auto& thread : queue_threads) thread.join();
  if (close_reply) close_reply->send({});
}

}  // namespace

void run_workspace_thread(WorkspaceThreadStart start) {
  std::vector<std::jthread> queue_threads;
  try {
    serve_workspace(start, queue_threads);
  } catch (...) {
    // A fault must not end the process. The thread ends as if it had crashed: a start-up still
    // waiting sees the readiness channel close, queued commands are answered WORKSPACE_CLOSED
    // as the lanes go, and the queue threads end when their own lanes close.
    for (auto& thread : queue_threads) {
      if (thread.joinable()) thread.detach();
    }
  }
}

}  // namespace korvale::workspace
