// The application's reference to the backend's shared workspace object. The object owns one
// strong reference in the library's object table and gives it back (workspace_handle_release)
// when the last holder lets go. Each call that passes the handle takes one more reference, which
// the library gives back when the call ends.
#pragma once

#include <cstdint>
#include <memory>

namespace korvale::app {

class WorkspaceHandleImpl {
 public:
  using Release = void (*)(uintptr_t);
  WorkspaceHandleImpl(uint64_t id, int32_t externalSize, Release release)
      : _id(id), _externalSize(externalSize), _release(release) {}
  WorkspaceHandleImpl(const WorkspaceHandleImpl&) = delete;
  WorkspaceHandleImpl& operator=(const WorkspaceHandleImpl&) = delete;
  ~WorkspaceHandleImpl() {
    if (_release) _release(static_cast<uintptr_t>(_id));
  }

  uint64_t id() const { return _id; }
  int32_t externalSize() const { return _externalSize; }

 private:
  uint64_t _id;
  int32_t _externalSize;
  Release _release;
};

using WorkspaceHandle = std::shared_ptr<WorkspaceHandleImpl>;

}  // namespace korvale::app
