#include "shared/progress_indicator.hpp"

#include <QPainter>
#include <cmath>

#include "theme/korvale_theme.hpp"

namespace korvale::app {

CircularProgressIndicator::CircularProgressIndicator(int diameter, double strokeWidth,
                                                     QWidget* parent)
    : QWidget(parent), _strokeWidth(strokeWidth) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TranslucentBackground);
  _frames.setInterval(16);
  connect(&_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  _elapsed.start();
}

void CircularProgressIndicator::showEvent(QShowEvent*) {
  _frames.start();
}
void CircularProgressIndicator::hideEvent(QHideEvent*) {
  _frames.stop();
}

void CircularProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double inset = _strokeWidth / 2 + 0.5;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  const QColor colour = KorvaleTheme::of(this).scheme().primary;
  QPen pen(colour, _strokeWidth, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  // One turn every 1.33 s; the arc breathes between 30 and 270 degrees.
  const double seconds = _elapsed.elapsed() / 1000.0;
  const double rotation = std::fmod(seconds * 270.0, 360.0);
  const double sweep = 30.0 + 240.0 * (0.5 - 0.5 * std::cos(seconds * M_PI / 0.8));
  painter.drawArc(box, int(-rotation * 16), int(-sweep * 16));
}

}  // namespace korvale::app
