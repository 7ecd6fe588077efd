// The app object on a test backend, with its preferences in a temporary folder, an in-memory
// keyring, a fake clock and its own budget: what the screens of the frame are tested on.
#pragma once

#include <memory>

#include "dictionary/system_quick_lookup_runtime.hpp"
#include "fake_clock.hpp"
#include "korvale_app.hpp"
#include "memory_credential_storage.hpp"
#include "shared/background_work_budget.hpp"
#include "shared/key_value_preferences.hpp"
#include "shared/method_channel.hpp"
#include "test_app_links.hpp"
#include "test_backend.hpp"
#include "test_folders.hpp"

namespace korvale::app::testing {

struct AppFixtureOptions {
  bool consentGiven = true;
  bool withRuntime = true;
  std::optional<QString> launchLink;
  bool launchIntro = false;
  std::shared_ptr<KorvaleBackend> backend;
  AppThemeMode themeMode = AppThemeMode::light;
};

class AppFixture {
 public:
  explicit AppFixture(AppFixtureOptions options = {});
  ~AppFixture();

  KorvaleApp& app() { return *_app; }
  AppShell* shell() { return _app->shell(); }
  // Builds the app object (after the options' preferences were stored).
  void build();
  void resize(QSize size) { _app->resize(size); }

  TestFolder folder;
  FakeClock clock;
  BackgroundWorkBudget budget{clock, [] { return false; }};
  std::shared_ptr<KeyValuePreferences> preferences;
  std::shared_ptr<MemoryCredentialStorage> keyring = std::make_shared<MemoryCredentialStorage>();
  TestAppLinks links;
  MethodChannelRegistry channels;
  int quitRequests = 0;

 private:
  AppFixtureOptions _options;
  std::unique_ptr<KorvaleApp> _app;
};

}  // namespace korvale::app::testing
