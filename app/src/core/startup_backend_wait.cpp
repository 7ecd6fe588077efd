#include "core/startup_backend_wait.hpp"

#include "core/korvale_backend.hpp"

namespace korvale::app {
namespace {

// Settles `outcome` with the task's value or failure.
QCoro::Task<> settle(QCoro::Task<std::shared_ptr<KorvaleBackend>> task,
                     Completer<std::shared_ptr<KorvaleBackend>> outcome) {
  try {
    outcome.complete(co_await std::move(task));
  } catch (...) {
    outcome.fail(std::current_exception());
  }
}

}  // namespace

QCoro::Task<> verifyNativeStorageProtection() {
  co_return;
}

QCoro::Task<std::shared_ptr<KorvaleBackend>> waitForStartupBackend(
    QCoro::Task<std::shared_ptr<KorvaleBackend>> opening, bool keepWaiting,
    std::function<void()> onSlowStartup, AppClock& clock) {
  Completer<std::shared_ptr<KorvaleBackend>> outcome;
  TimerHandle watchdog;
  if (keepWaiting) {
    watchdog = clock.startTimer(kSlowStartupDelay, [onSlowStartup] {
      if (onSlowStartup) onSlowStartup();
    });
  } else {
    watchdog = clock.startTimer(kSlowStartupDelay, [outcome]() mutable {
      outcome.fail(std::make_exception_ptr(StartupTimeoutException()));
    });
  }
  auto running = settle(std::move(opening), outcome);
  (void)running;
  std::exception_ptr failure;
  std::shared_ptr<KorvaleBackend> backend;
  try {
    backend = co_await outcome.future();
  } catch (...) {
    failure = std::current_exception();
  }
  watchdog.cancel();
  if (failure) std::rethrow_exception(failure);
  co_return backend;
}

}  // namespace korvale::app
