// The real program on a virtual desktop (see run_on_desktop.sh): started as a user starts it,
// seen through the X server as a user sees it, and closed through its window.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <chrono>
#include <iostream>
#include <optional>

#include "bridge/backend_library.hpp"
#include "core/native_korvale_backend.hpp"
#include "coroutine_wait.hpp"
#include "mdict_writer.hpp"
#include "screenshot.hpp"
#include "shared/key_value_preferences.hpp"
#include "test_folders.hpp"
#include "window_close_request.hpp"

namespace korvale::host {
namespace {

using app::testing::isNearlyOneColour;
using app::testing::TemporaryUserFolders;
using app::testing::testOutputFolder;

// Generous bounds: a sanitizer build on a busy machine starts slowly. Every wait returns as soon
// as what it waits for has happened.
constexpr int kStartTimeoutMs = 180'000;
constexpr int kExitTimeoutMs = 120'000;

const QString kWindowTitle = QStringLiteral("霁岚英语 · Korvale Darurid");
const QString kBackendOpened = QStringLiteral("Korvale startup: open backend complete");
const QString kIntroDone = QStringLiteral("Korvale startup: launch intro done");

QString applicationDataFolder() {
  return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("korvale-darurid"));
}

// The schema version SQLite keeps in the database header (the user version, bytes 60-63).
std::optional<uint32_t> schemaVersionOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray header = file.read(64);
  if (header.size() < 64) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(header.constData()) + 60;
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

class RunningProgram {
 public:
  explicit RunningProgram(const QStringList& arguments) {
    _process.setProcessChannelMode(QProcess::MergedChannels);
    // The program is checked with the sanitizer options the test run was given (leaks included);
    // this driver runs with its own (see run_on_desktop.sh).
    if (const QByteArray options = qgetenv("KORVALE_PROGRAM_ASAN_OPTIONS"); !options.isEmpty()) {
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("ASAN_OPTIONS"), QString::fromLocal8Bit(options));
      _process.setProcessEnvironment(environment);
    }
    _process.start(QStringLiteral(KORVALE_PROGRAM_PATH), arguments);
    _process.waitForStarted(kStartTimeoutMs);
  }
  ~RunningProgram() {
    if (_process.state() != QProcess::NotRunning) {
      _process.kill();
      _process.waitForFinished(kExitTimeoutMs);
    }
  }

  // Everything the program printed so far.
  const QString& log() {
    pump(0);
    return _log;
  }

  bool waitForLog(const QString& text, int timeoutMs = kStartTimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!_log.contains(text)) {
      if (_process.state() == QProcess::NotRunning || timer.elapsed() > timeoutMs) {
        pump(0);
        return _log.contains(text);
      }
      pump(100);
    }
    return true;
  }

  // The program's visible main window, found by its process id.
  std::optional<uint32_t> findWindow(int timeoutMs = kStartTimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() <= timeoutMs && _process.state() != QProcess::NotRunning) {
      const QString found =
          xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--pid"), QString::number(_process.processId())});
      bool ok = false;
      const uint32_t window = found.section(QLatin1Char('\n'), 0, 0).toUInt(&ok);
      if (ok) return window;
      pump(100);
    }
    return std::nullopt;
  }

  static QString windowTitle(uint32_t window) {
    return xdotool({QStringLiteral("getwindowname"), QString::number(window)}).trimmed();
  }

  // The window as the X server shows it, once something is drawn in it and two looks a moment
  // apart see the same picture (no animation running).
  QImage grabOnceSettled(uint32_t window, int timeoutMs = kStartTimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QImage previous;
    QImage image;
    do {
      image = QGuiApplication::primaryScreen()->grabWindow(WId(window)).toImage();
      if (image == previous && !isNearlyOneColour(image)) break;
      previous = image;
      pump(300);
    } while (timer.elapsed() <= timeoutMs);
    return image;
  }

  // Closes the window as its close button would; the exit status, or -1 when the program did
  // not end normally in time. The request is repeated while the program runs: on a busy machine
  // a single request was seen to go unanswered now and then.
  int closeAndWait(uint32_t window) {
    QElapsedTimer timer;
    timer.start();
    do {
      _log += QStringLiteral("\n-- close requested of window %1\n").arg(window);
      if (!testing::requestWindowClose(window)) return -1;
      if (_process.waitForFinished(5'000)) break;
    } while (timer.elapsed() <= kExitTimeoutMs);
    return waitForExit(0);
  }

  int waitForExit(int timeoutMs = kExitTimeoutMs) {
    if (_process.state() != QProcess::NotRunning && !_process.waitForFinished(timeoutMs)) {
      // Where a program that does not end is stuck, for the test's report.
      _log += QStringLiteral("\n-- still running; its visible windows: ") +
              xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), QString::number(_process.processId())})
                  .simplified() +
              QStringLiteral("\n-- its threads:\n") + threadStacks();
      return -1;
    }
    pump(0);
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
  }

 private:
  void pump(int waitMs) {
    if (waitMs > 0 && _process.state() != QProcess::NotRunning) _process.waitForReadyRead(waitMs);
    _log += QString::fromUtf8(_process.readAll());
  }

  QString threadStacks() {
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(_process.processId()),
                                      QStringLiteral("-batch"), QStringLiteral("-ex"),
                                      QStringLiteral("thread apply all bt 30")});
    gdb.waitForFinished(60'000);
    return QString::fromUtf8(gdb.readAll());
  }

  static QString xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(30'000);
    return QString::fromUtf8(tool.readAllStandardOutput());
  }

  QProcess _process;
  QString _log;
};

void save(const QImage& image, const QString& name) {
  const QString folder = QDir(testOutputFolder()).filePath(QStringLiteral("host"));
  QDir().mkpath(folder);
  image.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

TEST(RealProgram, FirstStartOpensTheWorkspaceBehindItsWindowAndExitsCleanlyWhenClosed) {
  TemporaryUserFolders user;
  RunningProgram program({});
  ASSERT_TRUE(program.waitForLog(kBackendOpened)) << program.log().toStdString();
  const auto window = program.findWindow();
  ASSERT_TRUE(window) << program.log().toStdString();
  EXPECT_EQ(RunningProgram::windowTitle(*window), kWindowTitle);

  // The consent page, once the launch intro over it has gone.
  ASSERT_TRUE(program.waitForLog(kIntroDone)) << program.log().toStdString();
  const QImage shot = program.grabOnceSettled(*window);
  save(shot, QStringLiteral("real-program-first-start"));
  EXPECT_EQ(shot.size(), QSize(1280, 720));
  EXPECT_FALSE(isNearlyOneColour(shot));

  EXPECT_EQ(program.closeAndWait(*window), 0) << program.log().toStdString();
  EXPECT_EQ(schemaVersionOf(QDir(applicationDataFolder()).filePath(QStringLiteral("korvale.db"))),
            28u);
}

TEST(RealProgram, ASecondStartHandsItsLookUpLinkToTheRunningWindowAndExits) {
  TemporaryUserFolders user;
  {
    // Consent given earlier, so the first start goes on to the shell.
    auto preferences = app::openApplicationPreferences(applicationDataFolder());
    ASSERT_TRUE(preferences);
    preferences->setInt(QStringLiteral("korvale.privacy.consent.accepted_at_ms"),
                        1'700'000'000'000);
    preferences->setInt(QStringLiteral("korvale.privacy.consent.version"), 2);
  }
  RunningProgram first({});
  ASSERT_TRUE(first.waitForLog(kBackendOpened)) << first.log().toStdString();
  const auto window = first.findWindow();
  ASSERT_TRUE(window) << first.log().toStdString();

  QElapsedTimer handOver;
  handOver.start();
  RunningProgram second({QStringLiteral("korvale://lookup?query=hello")});
  EXPECT_EQ(second.waitForExit(), 0) << second.log().toStdString();
  const qint64 handOverMs = handOver.elapsed();
  std::cout << "second start handed over its link and exited after " << handOverMs << " ms\n";
  ::testing::Test::RecordProperty("hand_over_ms", int(handOverMs));
  EXPECT_FALSE(second.log().contains(QStringLiteral("Korvale startup")))
      << "the second start opened a workspace of its own";

  EXPECT_TRUE(first.waitForLog(
      QStringLiteral("Korvale shell: the dictionary destination shows look-up request 1\n")))
      << first.log().toStdString();
  ASSERT_TRUE(first.waitForLog(kIntroDone)) << first.log().toStdString();
  const QImage shot = first.grabOnceSettled(*window);
  save(shot, QStringLiteral("real-program-hand-over"));
  EXPECT_FALSE(isNearlyOneColour(shot));
  EXPECT_EQ(first.closeAndWait(*window), 0) << first.log().toStdString();
}

// --- dictionary indexing while the user is idle ------------------------------------------------

int64_t steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool xdotoolRun(const QStringList& arguments) {
  QProcess tool;
  tool.start(QStringLiteral("xdotool"), arguments);
  return tool.waitForFinished(30'000) && tool.exitCode() == 0;
}

// Imports a dictionary of 2,000 entries from `package` (which must stay) into the workspace the
// program will open, with its full-text index pending; its id.
QString importDictionaryBeforeStart(const app::testing::TestFolder& package) {
  app::BackendLibrary& library = app::BackendLibrary::instance();
  if (!library.isInitialized()) app::testing::waitFor(library.init());
  std::vector<mdict::testing::MdictEntry> entries;
  for (int i = 0; i < 2000; ++i) {
    const std::string key = "word" + std::to_string(10000 + i);
    entries.push_back({key, "<div><b>" + key + "</b> a meaning of the word " + key + "</div>"});
  }
  mdict::testing::WriterOptions options;
  options.title = "Idle Dictionary";
  mdict::testing::write_file(package.file(QStringLiteral("idle.mdx")).toStdString(),
                             mdict::testing::build_mdict(entries, options).bytes);
  QDir().mkpath(applicationDataFolder());
  auto backend = app::testing::waitFor(
      app::NativeKorvaleBackend::open(library.api(), applicationDataFolder()));
  app::testing::waitFor(backend->importDictionaryPackage(package.path(), false, {}));
  const QString id = app::testing::waitFor(backend->listDictionaries()).front().id;
  app::testing::waitFor(backend->resetDictionarySearchIndex(id));
  app::testing::waitFor(backend->close());
  return id;
}

app::core::DictionarySearchIndexStatus indexStatusAfterExit(const QString& id) {
  auto backend = app::testing::waitFor(app::NativeKorvaleBackend::open(
      app::BackendLibrary::instance().api(), applicationDataFolder()));
  auto status = app::core::DictionarySearchIndexStatus::failed;
  for (const auto& state : app::testing::waitFor(backend->listDictionarySearchIndexStates())) {
    if (state.dictionaryId == id) status = state.status;
  }
  app::testing::waitFor(backend->close());
  return status;
}

TEST(RealProgram, BuildsADictionaryIndexWhenLeftAloneAndNotWithin4SecondsOfAKey) {
  TemporaryUserFolders user;
  const app::testing::TestFolder package;
  const QString id = importDictionaryBeforeStart(package);
  RunningProgram program({});
  ASSERT_TRUE(program.waitForLog(kBackendOpened)) << program.log().toStdString();
  const auto window = program.findWindow();
  ASSERT_TRUE(window) << program.log().toStdString();

  // A key every 300 ms for 12 s, past the 8 s after start-up when the indexer first looks.
  const QString windowId = QString::number(*window);
  QElapsedTimer typing;
  typing.start();
  int64_t lastKeyMs = 0;
  while (typing.elapsed() < 12'000) {
    ASSERT_TRUE(xdotoolRun({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId}));
    lastKeyMs = steadyNowMs();
    ASSERT_TRUE(xdotoolRun({QStringLiteral("key"), QStringLiteral("shift")}));
    QThread::msleep(300);
  }

  // Left alone, the index gets built; its build began at least 4 s after the last key (the
  // program stamps the key when it reads it, never before it was sent).
  ASSERT_TRUE(program.waitForLog(QStringLiteral("Korvale dictionary index: %1 ready").arg(id)))
      << program.log().toStdString();
  const QRegularExpression building(
      QStringLiteral("Korvale dictionary index: building %1 at steady ms (\\d+)").arg(id));
  const auto match = building.match(program.log());
  ASSERT_TRUE(match.hasMatch()) << program.log().toStdString();
  const int64_t startedMs = match.captured(1).toLongLong();
  std::cout << "the index build began " << startedMs - lastKeyMs << " ms after the last key\n";
  EXPECT_GE(startedMs - lastKeyMs, 4000) << program.log().toStdString();

  EXPECT_EQ(program.closeAndWait(*window), 0) << program.log().toStdString();
  EXPECT_EQ(indexStatusAfterExit(id), app::core::DictionarySearchIndexStatus::ready);
}

}  // namespace
}  // namespace korvale::host
