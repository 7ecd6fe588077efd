// The entry view on the real engine (offscreen), each figure against a baseline of the same run:
// - the first entry of the process (profile and view made cold), reported once;
// - a sanitised entry into a warm pooled page until its document has loaded (target: median at
//   most 60 ms), against the bare load of the same finished document into a warm page;
// - an MDD picture served through the resource scheme to the engine: the load of a document
//   holding the picture less the load of the same document without it, and the checked session
//   look-up the handler does, against the bare resource call of the backend underneath (target:
//   at most 3x);
// - the memory of the engine's processes holding a 24-entry result, against one entry.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "dictionary_html_view.hpp"
#include "dictionary_renderer.hpp"
#include "mdict_dictionary_backend.hpp"
#include "payload_fixtures.hpp"

namespace korvale::app {
namespace {

using testing::FixtureDictionary;
using testing::MdictDictionaryBackend;

// A learner's dictionary entry of a few senses, as MDict editions lay it out.
QString sampleEntry(int senses = 6) {
  QString html = QStringLiteral(
      "<div class=\"entry\"><div class=\"top-container\"><h1 class=\"headword\">apple</h1> <span "
      "class=\"pos\">noun</span> <span class=\"phons_br\"><span class=\"phon\">/ˈæpl/</span><a "
      "class=\"sound audio_play_button pron-uk\" href=\"sound://apple__gb_1.mp3\"></a></span></div>"
      "<ol class=\"senses_multiple\">");
  for (int i = 0; i < senses; ++i) {
    html +=
        QStringLiteral(
            "<li class=\"sense\"><span class=\"grammar\">[countable]</span> <span class=\"def\">a "
            "round fruit with shiny red or green skin, sense %1</span><span class=\"def_cn\">苹果"
            "</span><ul class=\"examples\"><li><span class=\"x\">an apple "
            "tree</span></li><li><span "
            "class=\"x\">apple juice</span></li></ul><a href=\"entry://pear\">pear</a></li>")
            .arg(i + 1);
  }
  return html + QStringLiteral("</ol></div>");
}

std::shared_ptr<MdictDictionaryBackend> pictureDictionary() {
  const auto png = payload_fixtures::png(240, 90);
  return std::make_shared<MdictDictionaryBackend>(
      std::vector<FixtureDictionary>{{{"bench-dict", "Bench", "bench.mdx", std::nullopt, 1, true},
                                      {},
                                      {{"\\apple.png", std::string(png.begin(), png.end())}}}});
}

// Runs the event loop until `signal` of `sender` fires (or a generous bound passes).
template <typename Sender, typename Signal>
void waitForSignal(Sender* sender, Signal signal) {
  QEventLoop loop;
  QObject::connect(sender, signal, &loop, &QEventLoop::quit);
  QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
  loop.exec();
}

// An entry view in a shown window, as the result list holds it.
struct EntryWindow {
  QWidget window;
  QVBoxLayout* layout;
  EntryWindow() : layout(new QVBoxLayout(&window)) {
    window.resize(720, 900);
    window.show();
  }
  DictionaryHtmlView* add(QString html) {
    DictionaryHtmlViewConfiguration configuration;
    configuration.html = std::move(html);
    auto* view = new DictionaryHtmlView(std::move(configuration), &window);
    layout->addWidget(view);
    return view;
  }
};

double seconds(const QElapsedTimer& timer) {
  return double(timer.nsecsElapsed()) / 1e9;
}

// The target is a median; Google Benchmark reports the mean of manual times.
void reportMedianMilliseconds(benchmark::State& state, std::vector<double> samples) {
  if (samples.empty()) return;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  state.counters["median_ms"] = samples[samples.size() / 2] * 1e3;
}

void BM_FirstEntryOfTheProcess(benchmark::State& state) {
  for (auto _ : state) {
    EntryWindow host;
    QElapsedTimer timer;
    timer.start();
    auto* view = host.add(sampleEntry());
    if (!view->isRendered()) waitForSignal(view, &DictionaryHtmlView::rendered);
    state.SetIterationTime(seconds(timer));
  }
}
// Registered first, so it really is the first entry of the process.
BENCHMARK(BM_FirstEntryOfTheProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EntryIntoWarmPage(benchmark::State& state) {
  DictionaryRenderer::instance().prewarm(2);
  EntryWindow host;
  const QString html = sampleEntry();
  std::vector<double> samples;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    auto* view = host.add(html);
    if (!view->isRendered()) waitForSignal(view, &DictionaryHtmlView::rendered);
    samples.push_back(seconds(timer));
    state.SetIterationTime(samples.back());
    delete view;  // back to the pool
    QCoreApplication::processEvents();
  }
  reportMedianMilliseconds(state, std::move(samples));
}
BENCHMARK(BM_EntryIntoWarmPage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// Baseline: the document the view builds for the same entry, loaded bare into a warm page.
void BM_BareDocumentIntoWarmPage(benchmark::State& state) {
  EntryWindow host;
  auto* view = host.add(sampleEntry());
  if (!view->isRendered()) waitForSignal(view, &DictionaryHtmlView::rendered);
  auto& renderer = DictionaryRenderer::instance();
  const QByteArray document = view->renderedDocument();
  renderer.prewarm(2);
  auto* page = renderer.acquireView();
  page->resize(688, 600);
  const QString token = renderer.registerDocument(document, nullptr);
  std::vector<double> samples;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    renderer.updateDocument(token, document, nullptr);
    page->entryPage().loadDocument(renderer.documentUrl(token));
    waitForSignal(&page->entryPage(), &QWebEnginePage::loadFinished);
    samples.push_back(seconds(timer));
    state.SetIterationTime(samples.back());
  }
  reportMedianMilliseconds(state, std::move(samples));
  renderer.unregisterDocument(token);
  renderer.releaseView(page);
}
BENCHMARK(BM_BareDocumentIntoWarmPage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// Manual time: the picture's share of the load (with picture less without); counters hold the
// load without it, the bare resource call, and the handler's own part (a fresh session's checked
// look-up).
void BM_MddPictureThroughResourceScheme(benchmark::State& state) {
  auto backend = pictureDictionary();
  auto& renderer = DictionaryRenderer::instance();
  renderer.prewarm(2);
  auto* page = renderer.acquireView();
  page->resize(688, 600);
  const QString token = renderer.registerDocument(QByteArray(), nullptr);
  const QByteArray withPicture =
      "<!doctype html><html><body><p>apple</p><img src=\"" +
      DictionaryRenderer::resourceUrl(token, QStringLiteral("apple.png")).toEncoded() +
      "\"></body></html>";
  const QByteArray withoutPicture = "<!doctype html><html><body><p>apple</p></body></html>";
  auto load = [&](const QByteArray& document) {
    // A fresh session each time: the resource is read from the backend and checked again.
    renderer.updateDocument(
        token, document, DictionaryResourceSession::create(backend, QStringLiteral("bench-dict")));
    QElapsedTimer timer;
    timer.start();
    page->entryPage().loadDocument(renderer.documentUrl(token));
    waitForSignal(&page->entryPage(), &QWebEnginePage::loadFinished);
    return seconds(timer);
  };
  double withoutTotal = 0, bareTotal = 0, sessionTotal = 0;
  for (auto _ : state) {
    const double without = load(withoutPicture);
    const double with = load(withPicture);
    state.SetIterationTime(std::max(0.0, with - without));
    withoutTotal += without;
    QElapsedTimer timer;
    timer.start();
    auto future = backend->lookupDictionaryResource(QStringLiteral("bench-dict"),
                                                    QStringLiteral("apple.png"));
    future.waitForFinished();
    benchmark::DoNotOptimize(future.result());
    bareTotal += seconds(timer);
    // The handler's own work: a fresh session's look-up with its payload checks.
    auto session = DictionaryResourceSession::create(backend, QStringLiteral("bench-dict"));
    timer.restart();
    auto checked = session->lookup(QStringLiteral("apple.png"));
    if (!checked.isFinished()) {
      QFutureWatcher<std::optional<DictionaryResourceDto>> watcher;
      QEventLoop loop;
      QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
      watcher.setFuture(checked);
      if (!checked.isFinished()) loop.exec();
    }
    benchmark::DoNotOptimize(checked.result());
    sessionTotal += seconds(timer);
  }
  const double n = double(state.iterations());
  state.counters["document_alone_ms"] = withoutTotal / n * 1e3;
  state.counters["bare_call_ms"] = bareTotal / n * 1e3;
  state.counters["session_lookup_ms"] = sessionTotal / n * 1e3;
  renderer.unregisterDocument(token);
  renderer.releaseView(page);
}
BENCHMARK(BM_MddPictureThroughResourceScheme)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// Resident memory of this process and of every engine process it started, in MiB.
double engineMemoryMiB() {
  auto residentKiB = [](const QString& pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return 0.0;
  };
  auto parentOf = [](const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return QString();
    const QByteArray text = stat.readAll();
    return QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1));
  };
  QSet<QString> ours{QString::number(getpid())};
  const QStringList pids =
      QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
  for (bool grew = true; grew;) {
    grew = false;
    for (const QString& pid : pids) {
      if (!ours.contains(pid) && ours.contains(parentOf(pid)))
        grew = ours.insert(pid) != ours.end();
    }
  }
  double kib = 0;
  for (const QString& pid : ours) kib += residentKiB(pid);
  return kib / 1024;
}

void BM_EngineMemoryForEntries(benchmark::State& state) {
  for (auto _ : state) {
    EntryWindow host;
    host.window.resize(720, 24 * 400);
    std::vector<DictionaryHtmlView*> views;
    for (int i = 0; i < state.range(0); ++i) views.push_back(host.add(sampleEntry(4 + i % 5)));
    for (auto* view : views) {
      if (!view->isRendered()) waitForSignal(view, &DictionaryHtmlView::rendered);
    }
    state.counters["engine_mib"] = engineMemoryMiB();
    state.SetIterationTime(1);
  }
}
BENCHMARK(BM_EngineMemoryForEntries)->Arg(1)->Arg(24)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace korvale::app

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The engine refuses its sandbox to root (benchmarks run as root on the build machines).
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  korvale::app::registerDictionaryRendererSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
