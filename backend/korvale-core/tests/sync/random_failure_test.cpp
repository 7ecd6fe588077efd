// When the operating system's random source fails, the store reports RANDOM_GENERATION_FAILED and
// changes nothing; it never ends the process. The source is made to fail for real: a child
// process forbids itself the getrandom(2) system call with a seccomp filter.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "sync_store_fixture.hpp"

namespace korvale::sync {
namespace {

using testing::Device;
using testing::kNow;

bool forbid_getrandom() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool seccomp_available() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(forbid_getrandom() ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `operation` in a child without a random source; the child's exit code says whether it
// failed with RANDOM_GENERATION_FAILED (0), failed otherwise (1), succeeded (2) or could not
// block the source (3).
int without_random(const std::function<std::optional<CoreError>()>& operation) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!forbid_getrandom()) ::_exit(3);
    const auto error = operation();
    if (!error) ::_exit(2);
    const bool expected = error->kind == ErrorKind::Internal &&
                          error->message == "无法完成同步加密操作" &&
                          error->details == nlohmann::json{{"reason", "RANDOM_GENERATION_FAILED"}};
    ::_exit(expected ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <class T>
std::optional<CoreError> error_of(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST(RandomSource, AFailureIsReportedAndChangesNothing) {
  if (!seccomp_available()) GTEST_SKIP() << "seccomp filters are not allowed here";
  korvale::testing::TempDir dir;
  Device device(dir.file("korvale.db"));
  EXPECT_EQ(without_random([&] { return error_of(device.sync().create_workspace(kNow)); }), 0);
  device.reopen();
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM sync_workspaces"), 0);

  const auto keys = testing::create_workspace(device);
  device.collect("apple");
  EXPECT_EQ(without_random([&] { return error_of(device.sync().prepare_sync_segment(kNow)); }), 0);
  Device other(dir.file("other.db"));
  EXPECT_EQ(
      without_random([&] {
        return error_of(other.sync().restore_workspace(keys.recovery_code, keys.marker, kNow));
      }),
      0);
  device.reopen();
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM sync_local_segments"), 0);
  EXPECT_EQ(device.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'PENDING'"),
            device.count("SELECT COUNT(*) FROM sync_outbox"));
}

}  // namespace
}  // namespace korvale::sync
