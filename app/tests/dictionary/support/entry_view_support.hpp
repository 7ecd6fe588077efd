// Driving a rendered entry in tests: waiting for conditions on the event loop, reading the
// document through the isolated world, and writing screenshots to the test output folder.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QVariant>
#include <QWebEngineScript>
#include <QWidget>
#include <functional>

#include "dictionary_html_view.hpp"
#include "dictionary_renderer.hpp"

namespace korvale::app::testing {

// Runs the event loop until the condition holds or the time is up; true when it held.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Evaluates a script in the isolated world of the view's document and returns its value.
inline QVariant evaluate(DictionaryHtmlView& view, const QString& script) {
  auto* web = view.findChild<QWebEngineView*>(QStringLiteral("dictionary-html-renderer"));
  if (web == nullptr) return {};
  QVariant result;
  bool done = false;
  web->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                             [&](const QVariant& value) {
                               result = value;
                               done = true;
                             });
  waitUntil([&] { return done; }, 30000);
  return result;
}

inline QString testOutputFolder() {
  const QByteArray configured = qgetenv("KORVALE_TEST_OUTPUT");
  return configured.isEmpty() ? QStringLiteral(KORVALE_DEFAULT_TEST_OUTPUT)
                              : QString::fromLocal8Bit(configured);
}

// Renders the widget and writes $KORVALE_TEST_OUTPUT/<area>/<name>.png.
inline QImage saveScreenshot(QWidget& widget, const QString& areaAndName) {
  const QImage image = widget.grab().toImage();
  const QString path = QDir(testOutputFolder()).filePath(areaAndName + QStringLiteral(".png"));
  QDir().mkpath(QFileInfo(path).path());
  image.save(path);
  return image;
}

inline bool isNearlyOneColour(const QImage& image) {
  if (image.isNull()) return true;
  QHash<QRgb, int> counts;
  int samples = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      ++counts[image.pixel(x, y) & 0xF0F0F0];
      ++samples;
    }
  }
  int most = 0;
  for (const int count : counts) most = std::max(most, count);
  return samples == 0 || most > samples * 0.985;
}

}  // namespace korvale::app::testing
