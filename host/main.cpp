// The program's entry point: hands its app link to a running instance and exits if that takes
// it; otherwise registers the platform services, opens the main window and runs the application
// module's entry point in it until the window is closed.
#include <QApplication>
#include <QFont>

#include "app_main.hpp"
#include "command_line.hpp"
#include "dictionary/entry_view/dictionary_renderer.hpp"
#include "first_frame_notice.hpp"
#include "host_window.hpp"
#include "runner_plugins.hpp"
#include "shared/key_value_preferences.hpp"
#include "single_instance.hpp"

#if defined(__SANITIZE_ADDRESS__)
// Caches that Qt, fontconfig and D-Bus keep for the life of the process are not leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6Widgets\n"
         "leak:libdbus-1\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n"
         "leak:libQt6DBus\nleak:libsecret-1\nleak:libQt6XcbQpa\nleak:libxcb\nleak:libX11\n";
}
#endif

int main(int argc, char** argv) {
  // The arguments as given, before Qt takes its own options out of them.
  const QStringList arguments = korvale::host::commandLineArgumentsUtf8(argc, argv);
  // The dictionary entry view's web engine needs its schemes and shared GL contexts before the
  // application exists.
  korvale::app::registerDictionaryRendererSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("korvale-darurid"));
  QApplication::setApplicationVersion(QStringLiteral(KORVALE_VERSION));

  const QString socketPath = korvale::host::singleInstanceSocketPath();
  const QString link = korvale::app::launchLinkFromArguments(arguments).value_or(QString());
  if (korvale::host::handOffToRunningInstance(socketPath, link)) return 0;

  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(14);
  QApplication::setFont(font);

  auto plugins = korvale::host::registerRunnerPlugins(arguments, socketPath);
  korvale::host::HostWindow window;
  QObject::connect(plugins->appLinks.get(),
                   &korvale::host::SingleInstanceAppLinks::activationRequested, &window,
                   &korvale::host::HostWindow::bringForward);
  if (!window.openWindow(QStringLiteral("霁岚英语 · Korvale Darurid"), QPoint(10, 10),
                         QSize(1280, 720))) {
    return 1;
  }
  new korvale::host::FirstFrameNotice(window.windowHandle(), "Korvale host: first frame drawn");

  korvale::app::StartupEnvironment environment;
  environment.setRootView = [&window](QWidget* view) { window.setRootView(view); };
  environment.arguments = arguments;
  environment.linkSource = plugins->appLinks.get();
  environment.secureStorage = plugins->secureStorage;
  environment.urlLauncher = plugins->urlLauncher.get();
  environment.channels = &plugins->channels;
  environment.quit = [] { QApplication::quit(); };
  environment.applicationSupportFolder = korvale::app::applicationSupportFolder();
  auto running = korvale::app::korvaleMain(std::move(environment));
  (void)running;

  const int status = application.exec();
  // The window's content (the application) goes before the services it uses.
  window.setRootView(new QWidget);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return status == 0 ? 0 : 1;
}
