#include "killed_child.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvale::testing {
namespace {

int g_signal_fd = -1;

}  // namespace

void reach_kill_point() {
  const char byte = 'k';
  (void)!::write(g_signal_fd, &byte, 1);
  for (;;) ::pause();
}

bool run_until_kill_point(const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    g_signal_fd = fds[1];
    work();
    ::_exit(3);  // the kill point was never reached
  }
  ::close(fds[1]);
  char byte = 0;
  const bool reached = ::read(fds[0], &byte, 1) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fds[0]);
  return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace korvale::testing
