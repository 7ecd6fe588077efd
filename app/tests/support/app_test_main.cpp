// The main of every application test binary: one QApplication for all tests of the binary, on
// the offscreen platform, with the user's folders (home and the XDG folders) pointed into one
// temporary folder, so no test reads or writes the real user's data.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>

#include "dictionary_renderer.hpp"
#include "test_folders.hpp"

// Qt, fontconfig and D-Bus keep caches for the life of the process that leak checking reports.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6Widgets\n"
         "leak:libdbus-1\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n"
         "leak:libQt6DBus\nleak:libsecret-1\nleak:libQt6XcbQpa\nleak:libxcb\nleak:libX11\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (test discovery at build time) needs no application at all.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("KORVALE_BRIDGE_DIR")) {
    qputenv("KORVALE_BRIDGE_DIR", KORVALE_TEST_BRIDGE_DIR);
  }
  if (qEnvironmentVariableIsEmpty("KORVALE_SCRIPTED_BRIDGE_DIR")) {
    qputenv("KORVALE_SCRIPTED_BRIDGE_DIR", KORVALE_TEST_SCRIPTED_BRIDGE_DIR);
  }
  // Tests run as root in CI, where the web engine refuses its sandbox; the program keeps it.
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  korvale::app::testing::TemporaryUserFolders folders;
  QStandardPaths::setTestModeEnabled(true);

  // As the program starts: the entry view's schemes and shared GL contexts before the application.
  korvale::app::registerDictionaryRendererSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("korvale-darurid-tests"));
  // The same Chinese-first sans face the program uses, so pictures look like the program's.
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(14);
  QApplication::setFont(font);
  return RUN_ALL_TESTS();
}
