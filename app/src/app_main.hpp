// The application's entry point, which the host program runs once its main window exists. It
// puts the loading screen up at once, prepares what must exist before any real screen (shortcut
// preferences, the quick-look-up runtime, the storage check, the backend), waits for the backend
// behind the loading screen (the slow-start text after 20 s), and then shows the app object; when
// preparation fails it closes what it had opened and shows a failure screen.
#pragma once

#include <qcoro/qcorotask.h>

#include <QStringList>
#include <functional>
#include <memory>

namespace korvale::app {

class AppClock;
class AppLinkSource;
class KeyValuePreferences;
class KorvaleBackend;
class MethodChannelRegistry;
class SecureCredentialStorage;
class UrlLauncher;

struct StartupEnvironment {
  // Replaces the window's root view; the window owns the view from then on.
  std::function<void(QWidget*)> setRootView;
  // The entry-point arguments (without the program's name).
  QStringList arguments;
  // The platform services the host program registered.
  AppLinkSource* linkSource = nullptr;
  std::shared_ptr<SecureCredentialStorage> secureStorage;
  UrlLauncher* urlLauncher = nullptr;
  MethodChannelRegistry* channels = nullptr;
  std::function<void()> quit;
  AppClock* clock = nullptr;
  // The application-data folder (preferences, the learning database).
  QString applicationSupportFolder;
  // Opens the backend; by default loads the backend library and opens the workspace.
  std::function<QCoro::Task<std::shared_ptr<KorvaleBackend>>()> createBackend;
  // The storage protection check; by default the platform's (nothing to check here).
  std::function<QCoro::Task<>()> verifyStorageProtection;
  // The key-value preferences; by default those of the application-data folder.
  std::function<std::shared_ptr<KeyValuePreferences>()> openPreferences;
  bool launchIntro = true;
};

QCoro::Task<> korvaleMain(StartupEnvironment environment);

// The number of import folders whose access grant was restored: this platform keeps none.
QCoro::Task<int> restorePersistentImportDirectoryAccess();

}  // namespace korvale::app
