// Start-up of the real program, each figure against a bare Qt window started the same way in the
// same run (offscreen platform, a fresh process each time, timed from the start of the process to
// the line its log writes):
// - the first frame of the host window, which shows the loading screen (target: at most 1.5x the
//   bare window's first frame);
// - the shell on an existing workspace with consent given (target: within 1 s of process start).
// The program and the baseline alternate, so both see the same load on the machine. Counters hold
// the medians in milliseconds and the program's median as a multiple of the bare one ("x_bare").
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "shared/key_value_preferences.hpp"

namespace {

// A temporary home with its own XDG folders: nothing of the user's is read or written, and no
// running instance of the program is reached.
struct TemporaryHome {
  QTemporaryDir home;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  TemporaryHome() {
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const QString folder = home.filePath(QString::fromLatin1(name));
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      environment.insert(QString::fromLatin1(name), folder);
    }
  }
  QString dataFolder() const {
    return environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/korvale-darurid");
  }
};

// Starts `program` and returns the milliseconds until its log holds `line` (or -1 after a generous
// bound); the process is killed then.
double millisecondsUntilLogLine(const QString& program, const QProcessEnvironment& environment,
                                const QByteArray& line) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  QByteArray log;
  double elapsed = -1;
  QEventLoop loop;
  QElapsedTimer timer;
  QObject::connect(&process, &QProcess::readyRead, &loop, [&] {
    log += process.readAll();
    if (elapsed < 0 && log.contains(line)) {
      elapsed = double(timer.nsecsElapsed()) / 1e6;
      loop.quit();
    }
  });
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
  timer.start();
  process.start(program, {});
  loop.exec();
  process.kill();
  process.waitForFinished(10'000);
  if (elapsed < 0) qWarning().noquote() << "no" << line << "from" << program << ":\n" << log;
  return elapsed;
}

double median(std::vector<double> samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// Alternates the program and the bare window; manual time is the program's.
void compareWithBareWindow(benchmark::State& state, const TemporaryHome& home,
                           const QByteArray& programLine) {
  std::vector<double> program, bare;
  for (auto _ : state) {
    const double bareMs =
        millisecondsUntilLogLine(QStringLiteral(KORVALE_BARE_WINDOW_PATH), home.environment,
                                 "bare window: first frame drawn");
    const double programMs = millisecondsUntilLogLine(QStringLiteral(KORVALE_PROGRAM_PATH),
                                                      home.environment, programLine);
    if (bareMs < 0 || programMs < 0) {
      state.SkipWithError("a process never reached its line");
      return;
    }
    bare.push_back(bareMs);
    program.push_back(programMs);
    state.SetIterationTime(programMs / 1e3);
  }
  state.counters["program_median_ms"] = median(program);
  state.counters["bare_median_ms"] = median(bare);
  state.counters["x_bare"] = median(program) / median(bare);
}

void BM_FirstFrameOfTheLoadingScreen(benchmark::State& state) {
  TemporaryHome home;
  compareWithBareWindow(state, home, "Korvale host: first frame drawn");
}
BENCHMARK(BM_FirstFrameOfTheLoadingScreen)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ShellOnAnExistingWorkspace(benchmark::State& state) {
  TemporaryHome home;
  {
    auto preferences = korvale::app::openApplicationPreferences(home.dataFolder());
    if (!preferences) {
      state.SkipWithError("cannot store the consent");
      return;
    }
    preferences->setInt(QStringLiteral("korvale.privacy.consent.accepted_at_ms"),
                        1'700'000'000'000);
    preferences->setInt(QStringLiteral("korvale.privacy.consent.version"), 2);
  }
  // The first start makes the workspace; the timed ones open it.
  if (millisecondsUntilLogLine(QStringLiteral(KORVALE_PROGRAM_PATH), home.environment,
                               "Korvale shell: shown") < 0) {
    state.SkipWithError("the program never showed its shell");
    return;
  }
  compareWithBareWindow(state, home, "Korvale shell: shown");
}
BENCHMARK(BM_ShellOnAnExistingWorkspace)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
