#include "library_write_queue.hpp"

#include <QThreadPool>
#include <deque>
#include <map>
#include <mutex>

namespace korvale::app::reading::detail {
namespace {

struct Lanes {
  std::mutex mutex;
  std::map<QString, std::deque<std::function<void()>>> pending;  // present while a lane runs
};

Lanes& lanes() {
  static Lanes instance;
  return instance;
}

// Two pools of our own: lane steps never wait for anything, while background work (an import)
// may wait for a lane step; with separate pools a lane always finds a thread.
QThreadPool* makePool() {
  auto* pool = new QThreadPool();
  pool->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
  pool->setExpiryTimeout(5000);
  return pool;
}
QThreadPool& lanePool() {
  static QThreadPool* instance = makePool();
  return *instance;
}
QThreadPool& backgroundPool() {
  static QThreadPool* instance = makePool();
  return *instance;
}

void drain(const QString& key) {
  Lanes& all = lanes();
  for (;;) {
    std::function<void()> step;
    {
      std::lock_guard lock(all.mutex);
      auto lane = all.pending.find(key);
      if (lane->second.empty()) {
        all.pending.erase(lane);
        return;
      }
      step = std::move(lane->second.front());
      lane->second.pop_front();
    }
    step();  // settles its own promise; never throws
  }
}

}  // namespace

void enqueueOnLane(const QString& key, std::function<void()> step) {
  Lanes& all = lanes();
  std::lock_guard lock(all.mutex);
  auto [lane, created] = all.pending.try_emplace(key);
  lane->second.push_back(std::move(step));
  if (created) lanePool().start([key] { drain(key); });
}

void startInBackground(std::function<void()> work) {
  backgroundPool().start(std::move(work));
}

}  // namespace korvale::app::reading::detail
