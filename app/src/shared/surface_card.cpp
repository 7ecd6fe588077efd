#include "shared/surface_card.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "theme/korvale_theme.hpp"

namespace korvale::app {

KorvaleSurfaceCard::KorvaleSurfaceCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("korvale-surface-card"));
  _content = new QVBoxLayout(this);
  _content->setContentsMargins(16, 16, 16, 16);
}

void KorvaleSurfaceCard::setPadding(QMargins padding) {
  _content->setContentsMargins(padding);
}

void KorvaleSurfaceCard::setColour(std::optional<QColor> colour) {
  _colour = std::move(colour);
  update();
}

void KorvaleSurfaceCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = KorvaleTheme::of(this).scheme();
  const SurfaceShape shape = KorvaleShapes::surfaceShape(scheme);
  QPainterPath card;
  const double inset = shape.borderWidth / 2;
  card.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), shape.radius,
                      shape.radius);
  painter.fillPath(card, _colour.value_or(scheme.surfaceContainerLowest));
  painter.setPen(QPen(shape.borderColour, shape.borderWidth));
  painter.drawPath(card);
}

}  // namespace korvale::app
