// The registry through which the application holds handles of the library (workspace handles) by
// number. Each entry holds a share of the handle's cell and the count of references held outside
// the library: the application's handle object plus every call in flight. The entry leaves the
// registry when that count reaches zero; the handle itself dies with the last share of its cell,
// which may be a job still running.
//
// Ids run from 1 to kLastHandleId and then start at 1 again; 0 is never issued.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace korvale::bridge {

using HandleId = uintptr_t;
inline constexpr HandleId kLastHandleId = 2'147'483'600;

// Orders the locks of one call when it takes several handles' locks: taken from a process-wide
// counter when a cell is created. No function of the interface takes more than one handle.
inline uint64_t next_lock_order_key() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The shared, reference-counted cell that owns one handle. Calls hold its lock for shared access
// while their operation runs; nothing takes it exclusively.
template <class Handle>
struct HandleCell {
  template <class... Args>
  explicit HandleCell(Args&&... args)
      : lockOrderKey(next_lock_order_key()), handle(std::forward<Args>(args)...) {}

  std::shared_mutex lock;
  const uint64_t lockOrderKey;
  Handle handle;
};

template <class Handle>
class HandleRegistry {
 public:
  using Cell = HandleCell<Handle>;
  using CellShare = std::shared_ptr<Cell>;

  explicit HandleRegistry(HandleId first_id = 1) : next_id_(first_id) {}

  // Enters the cell with one reference and returns its new id; nullopt when that id is still
  // taken (possible only after the ids wrapped round).
  std::optional<HandleId> register_cell(CellShare cell) {
    std::unique_lock lock(mutex_);
    const HandleId id = next_id_;
    next_id_ = id < kLastHandleId ? id + 1 : 1;
    if (!entries_.try_emplace(id, Entry{std::move(cell), 1}).second) return std::nullopt;
    return id;
  }

  // An unknown id is ignored.
  void retain(HandleId id) {
    std::unique_lock lock(mutex_);
    if (auto it = entries_.find(id); it != entries_.end()) ++it->second.count;
  }

  // At zero the entry leaves; its share is dropped after the lock is released, so destroying a
  // handle never happens under the registry lock. An unknown id is ignored.
  void release(HandleId id) {
    CellShare removed;
    {
      std::unique_lock lock(mutex_);
      auto it = entries_.find(id);
      if (it == entries_.end()) return;
      if (--it->second.count == 0) {
        removed = std::move(it->second.cell);
        entries_.erase(it);
      }
    }
  }

  // A new share of the cell; the count is unchanged. Null when the id is not registered.
  CellShare lookup(HandleId id) const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.cell;
  }

  // The outside references of an entry (0 when absent).
  uint32_t reference_count(HandleId id) const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? 0 : it->second.count;
  }

 private:
  struct Entry {
    CellShare cell;
    uint32_t count;
  };
  mutable std::shared_mutex mutex_;
  std::unordered_map<HandleId, Entry> entries_;
  HandleId next_id_;
};

}  // namespace korvale::bridge
