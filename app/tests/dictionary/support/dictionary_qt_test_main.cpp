// One QApplication per test binary, offscreen, with test-mode standard paths in temporary XDG
// folders, so that nothing a test writes reaches the user's own folders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "dictionary_renderer.hpp"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Tests run as root in CI, where the engine refuses its sandbox; the program keeps it.
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QTemporaryDir xdg;
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    qputenv(name, (xdg.path() + "/" + name).toUtf8());
  }
  QStandardPaths::setTestModeEnabled(true);
  korvale::app::registerDictionaryRendererSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("KorvaleTests"));
  QCoreApplication::setApplicationName(QStringLiteral("dictionary-tests"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
