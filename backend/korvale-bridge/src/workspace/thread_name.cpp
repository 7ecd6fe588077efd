#include "workspace/thread_name.hpp"

#include <string>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace korvale::workspace {

void name_thread(std::jthread& thread, std::string_view name) {
#if defined(__linux__)
  const std::string truncated(name.substr(0, 15));
  pthread_setname_np(thread.native_handle(), truncated.c_str());
#else
  (void)thread;
  (void)name;
#endif
}

}  // namespace korvale::workspace
