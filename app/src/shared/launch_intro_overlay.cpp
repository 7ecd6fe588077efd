#include "shared/launch_intro_overlay.hpp"

#include <QDebug>
#include <QEvent>
#include <QPainter>

#include "shared/brand_mark.hpp"
#include "shared/clock_animation.hpp"
#include "theme/korvale_theme.hpp"

namespace korvale::app {

QString toString(LaunchPhase phase) {
  static const char* const names[] = {"mascot", "wordmark", "fading", "done"};
  return QStringLiteral("_LaunchPhase.") + QString::fromLatin1(names[int(phase)]);
}

LaunchIntroOverlay::LaunchIntroOverlay(AppClock& clock, QWidget* parent)
    : QWidget(parent), _clock(clock) {
  setObjectName(QStringLiteral("launch-intro-overlay"));
  setGeometry(parent->rect());
  parent->installEventFilter(this);
  _mascotMarker = new QWidget(this);
  _mascotMarker->setObjectName(QStringLiteral("launch-mascot"));
  _wordmarkMarker = new QWidget(this);
  _wordmarkMarker->setObjectName(QStringLiteral("launch-wordmark"));
  for (QWidget* marker : {_mascotMarker, _wordmarkMarker}) {
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->setAttribute(Qt::WA_NoSystemBackground);
  }
  _fade = std::make_unique<ClockAnimation>(clock, Milliseconds(250));
  _fade->onFrame([this] { update(); });
  _fade->onEnd([this] {
    _phase = LaunchPhase::done;
    hide();
    qInfo().noquote() << "Korvale startup: launch intro done";
  });
  enterPhase(LaunchPhase::mascot);
  raise();
  scheduleNext(Milliseconds(1250));
}

LaunchIntroOverlay::~LaunchIntroOverlay() {
  _pending.cancel();
}

double LaunchIntroOverlay::opacity() const {
  if (_phase == LaunchPhase::done) return 0;
  return 1 - easing::easeOut(_fade->value());
}

void LaunchIntroOverlay::scheduleNext(Milliseconds delay) {
  _pending = _clock.startTimer(delay, [this] { advance(); });
}

void LaunchIntroOverlay::advance() {
  switch (_phase) {
    case LaunchPhase::mascot:
      enterPhase(LaunchPhase::wordmark);
      scheduleNext(Milliseconds(1000));
      break;
    case LaunchPhase::wordmark:
    case LaunchPhase::fading:
      _phase = LaunchPhase::fading;
      _fade->forward();
      break;
    case LaunchPhase::done:
      break;
  }
}

void LaunchIntroOverlay::enterPhase(LaunchPhase phase) {
  _phase = phase;
  _mascotMarker->setVisible(phase != LaunchPhase::wordmark);
  _wordmarkMarker->setVisible(phase == LaunchPhase::wordmark);
  _enter = std::make_unique<ClockAnimation>(
      _clock, Milliseconds(phase == LaunchPhase::wordmark ? 420 : 320));
  _enter->onFrame([this] { update(); });
  _enter->forward();
  update();
}

void LaunchIntroOverlay::skip() {
  if (_phase == LaunchPhase::done) return;
  _pending.cancel();
  advance();
}

void LaunchIntroOverlay::mousePressEvent(QMouseEvent*) {
  skip();
}

bool LaunchIntroOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    raise();
  }
  return QWidget::eventFilter(watched, event);
}

void LaunchIntroOverlay::paintEvent(QPaintEvent*) {
  if (_phase == LaunchPhase::done) return;
  QPainter painter(this);
  painter.setOpacity(opacity());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The launch backdrop: the brand gradient over the whole area.
  painter.fillRect(rect(), KorvaleGradientTheme::of(this).brandGradient.toGradient(rect()));
  const double t = _enter ? _enter->value() : 1.0;
  if (_phase == LaunchPhase::wordmark) {
    const double shown = easing::easeOutBack(t);
    QFont font(QStringLiteral("sans-serif"));
    font.setPixelSize(52);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    painter.setFont(font);
    painter.setOpacity(opacity() * std::clamp(shown, 0.0, 1.0));
    painter.setPen(Qt::white);
    const QRect text = rect().translated(0, int((1 - shown) * 6));
    painter.drawText(text, Qt::AlignCenter, QStringLiteral("korvale"));
    const QRect bounds = QFontMetrics(font).boundingRect(QStringLiteral("korvale"));
    _wordmarkMarker->setGeometry(
        QRect(QPoint(0, 0), bounds.size())
            .translated((width() - bounds.width()) / 2, (height() - bounds.height()) / 2));
  } else {
    // The mascot: 220 pixels on wide windows, 160 on narrow ones.
    const int side = width() >= 600 ? 220 : 160;
    const double shown = easing::easeOutCubic(t);
    painter.setOpacity(opacity() * shown);
    const QPointF origin((width() - side) / 2.0, (height() - side) / 2.0 + (1 - shown) * 6);
    painter.drawPixmap(origin, renderBrandAsset(QStringLiteral(":/brand/owl_splash_cutout.svg"),
                                                QSize(side, side), devicePixelRatioF()));
    _mascotMarker->setGeometry(QRectF(origin, QSizeF(side, side)).toRect());
  }
}

}  // namespace korvale::app
