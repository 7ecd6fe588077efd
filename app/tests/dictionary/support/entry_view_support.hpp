// Driving a rendered entry in tests: waiting for conditions on the event loop and reading the
// document through the isolated world.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEngineScript>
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

}  // namespace korvale::app::testing
