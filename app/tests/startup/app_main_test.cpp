#include "app_main.hpp"

#include <gtest/gtest.h>

#include <QPointer>
#include <QVBoxLayout>

#include "core/startup_backend_wait.hpp"
#include "dictionary/system_quick_lookup_runtime.hpp"
#include "fake_clock.hpp"
#include "korvale_app.hpp"
#include "memory_credential_storage.hpp"
#include "shared/completer.hpp"
#include "shared/key_value_preferences.hpp"
#include "startup_screens.hpp"
#include "test_app_links.hpp"
#include "test_backend.hpp"
#include "test_folders.hpp"

namespace korvale::app {
namespace {

using testing::ClosingRecorderBackend;
using testing::FakeClock;

// The window the entry point draws into, and what it was given.
struct StartupFixture {
  testing::TestFolder folder;
  FakeClock clock;
  testing::TestAppLinks links;
  QWidget window;
  QPointer<QWidget> root;
  std::shared_ptr<ClosingRecorderBackend> backend;
  Completer<std::shared_ptr<KorvaleBackend>> opening;
  std::function<QCoro::Task<>()> storageCheck;
  bool preferencesAvailable = true;
  QCoro::Task<> running;

  StartupFixture() { new QVBoxLayout(&window); }

  void start() {
    StartupEnvironment env;
    env.setRootView = [this](QWidget* view) {
      if (root) root->deleteLater();
      root = view;
      window.layout()->addWidget(view);
    };
    env.linkSource = &links;
    env.secureStorage = std::make_shared<testing::MemoryCredentialStorage>();
    env.clock = &clock;
    env.applicationSupportFolder = folder.path();
    env.launchIntro = false;
    env.createBackend = [this]() -> QCoro::Task<std::shared_ptr<KorvaleBackend>> {
      co_return co_await opening.future();
    };
    env.verifyStorageProtection = storageCheck;
    if (!preferencesAvailable)
      env.openPreferences = [] { return std::shared_ptr<KeyValuePreferences>(); };
    running = korvaleMain(std::move(env));
    testing::drainEvents();
  }
  template <class T>
  T* rootAs() {
    return qobject_cast<T*>(root.data());
  }
};

TEST(Startup, SlowBackendShowsTheSlowTextFromTwentySeconds) {
  StartupFixture f;
  f.start();
  auto* loading = f.rootAs<StartupLoadingScreen>();
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->text(), QStringLiteral("霁岚英语正在启动"));
  f.clock.advance(Milliseconds(19'999));
  EXPECT_FALSE(loading->slowStart());
  f.clock.advance(Milliseconds(1));
  EXPECT_EQ(loading->text(), QStringLiteral("正在准备本地学习空间，请稍候"));
  f.clock.advance(Milliseconds(5'000));  // the backend takes 25 s
  f.backend = std::make_shared<ClosingRecorderBackend>();
  f.opening.complete(f.backend);
  testing::runEventsUntil([&] { return f.rootAs<KorvaleApp>() != nullptr; });
  ASSERT_NE(f.rootAs<KorvaleApp>(), nullptr);
  EXPECT_TRUE(f.links.hasListeners());  // the runtime started and the app object listens
  EXPECT_EQ(f.rootAs<KorvaleApp>()->backend(), f.backend);
  EXPECT_EQ(f.backend->closeCalls, 0);
}

TEST(Startup, BackendFailureEndsOnTheFailureScreenWithTheError) {
  StartupFixture f;
  f.start();
  f.opening.fail(std::make_exception_ptr(
      KorvaleBackendException(QStringLiteral("DATABASE_OPEN_FAILED"), QStringLiteral("无法打开"))));
  testing::runEventsUntil([&] { return f.rootAs<StartupFailureScreen>() != nullptr; });
  auto* screen = f.rootAs<StartupFailureScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(
      screen->findChild<QLabel*>(QStringLiteral("startup-failure-text"))->text(),
      QStringLiteral("霁岚英语无法打开本地数据库或原生学习引擎。\nDATABASE_OPEN_FAILED: 无法打开"));
  // The slow-start timer was cancelled with the failure.
  EXPECT_EQ(f.clock.pendingTimers(), 0);
}

TEST(Startup, FailureAfterTheBackendOpenedClosesItEvenWhenClosingFails) {
  StartupFixture f;
  f.preferencesAvailable = false;  // no preference service: the consent store cannot be made
  f.backend = std::make_shared<ClosingRecorderBackend>(/*failClose=*/true);
  f.opening.complete(f.backend);
  f.start();
  testing::runEventsUntil([&] { return f.rootAs<StartupFailureScreen>() != nullptr; });
  ASSERT_NE(f.rootAs<StartupFailureScreen>(), nullptr);
  EXPECT_EQ(f.backend->closeCalls, 1);
  EXPECT_FALSE(f.links.hasListeners());  // the runtime was disposed all the same
}

TEST(Startup, StorageProtectionFailureShowsItsOwnScreenWithoutOpeningTheBackend) {
  StartupFixture f;
  f.storageCheck = []() -> QCoro::Task<> {
    throw NativeStorageProtectionException("unprotected");
    co_return;
  };
  f.start();
  testing::runEventsUntil([&] { return f.rootAs<StorageProtectionFailureScreen>() != nullptr; });
  EXPECT_NE(f.rootAs<StorageProtectionFailureScreen>(), nullptr);
  f.opening.complete(nullptr);  // never asked for
}

TEST(StartupWait, WithoutKeepWaitingTheWaitTimesOutAfterTwentySeconds) {
  FakeClock clock;
  Completer<std::shared_ptr<KorvaleBackend>> never;
  std::optional<bool> timedOut;
  auto task = [](Completer<std::shared_ptr<KorvaleBackend>> backend, FakeClock& c,
                 std::optional<bool>& out) -> QCoro::Task<> {
    try {
      co_await waitForStartupBackend(
          [](Completer<std::shared_ptr<KorvaleBackend>> b)
              -> QCoro::Task<std::shared_ptr<KorvaleBackend>> {
            co_return co_await b.future();
          }(backend),
          false, {}, c);
      out = false;
    } catch (const StartupTimeoutException&) {
      out = true;
    }
  }(never, clock, timedOut);
  clock.advance(Milliseconds(20'000));
  testing::drainEvents();
  EXPECT_EQ(timedOut, true);
  never.complete(nullptr);
  testing::drainEvents();
}

}  // namespace
}  // namespace korvale::app
