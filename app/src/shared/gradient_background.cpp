#include "shared/gradient_background.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "theme/korvale_theme.hpp"

namespace korvale::app {

KorvaleGradientBackground::KorvaleGradientBackground(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("korvale-gradient-background"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void KorvaleGradientBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), KorvaleGradientTheme::of(this).backgroundGradient.toGradient(rect()));
}

LaunchBackdrop::LaunchBackdrop(QWidget* child, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("launch-intro-gradient"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child, 0, Qt::AlignCenter);
}

void LaunchBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), KorvaleGradientTheme::of(this).brandGradient.toGradient(rect()));
}

}  // namespace korvale::app
