// Start-up helpers around opening the backend: waiting for it behind the loading screen, and the
// storage protection check that must pass before the workspace is opened.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

#include "shared/app_clock.hpp"
#include "shared/completer.hpp"

namespace korvale::app {

class KorvaleBackend;

// The device cannot keep the learning workspace protected; start-up then shows the
// storage-failure screen (recognised by this exact type).
class NativeStorageProtectionException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StartupTimeoutException : public std::runtime_error {
 public:
  StartupTimeoutException() : std::runtime_error("the backend did not open within 20 seconds") {}
};

// On this platform the check has nothing to verify and completes at once.
QCoro::Task<> verifyNativeStorageProtection();

inline constexpr Milliseconds kSlowStartupDelay{20'000};

// Waits for the backend. Keep-waiting: a one-shot 20-second timer calls `onSlowStartup`, the wait
// has no limit, and the timer is cancelled when the backend is ready or has failed (the failure
// passes on). Otherwise the wait fails with StartupTimeoutException after 20 seconds.
QCoro::Task<std::shared_ptr<KorvaleBackend>> waitForStartupBackend(
    QCoro::Task<std::shared_ptr<KorvaleBackend>> opening, bool keepWaiting,
    std::function<void()> onSlowStartup, AppClock& clock);

}  // namespace korvale::app
