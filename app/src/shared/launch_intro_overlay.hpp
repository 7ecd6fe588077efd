// The short brand intro over the freshly started application: the mascot for 1,250 ms, the
// wordmark for 1 s, then a 250 ms fade; a tap takes the next step at once. While it shows, the
// application is already built and running underneath.
#pragma once

#include <QWidget>
#include <memory>

#include "shared/app_clock.hpp"

namespace korvale::app {

class ClockAnimation;

enum class LaunchPhase { mascot, wordmark, fading, done };
QString toString(LaunchPhase phase);

class LaunchIntroOverlay final : public QWidget {
  Q_OBJECT
 public:
  // Covers `parent` entirely and follows its size.
  LaunchIntroOverlay(AppClock& clock, QWidget* parent);
  ~LaunchIntroOverlay() override;

  LaunchPhase phase() const { return _phase; }
  // The opacity of the intro now (1 until the fade, 0 when done).
  double opacity() const;
  // Ends the current phase at once (a tap).
  void skip();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleNext(Milliseconds delay);
  void advance();
  void enterPhase(LaunchPhase phase);

  AppClock& _clock;
  LaunchPhase _phase = LaunchPhase::mascot;
  TimerHandle _pending;
  std::unique_ptr<ClockAnimation> _fade;
  std::unique_ptr<ClockAnimation> _enter;
  // Markers where the mascot and the wordmark are drawn ("launch-mascot", "launch-wordmark").
  QWidget* _mascotMarker;
  QWidget* _wordmarkMarker;
};

}  // namespace korvale::app
