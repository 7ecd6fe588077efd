#include "shared/material_icon.hpp"

#include <QFocusEvent>
#include <QImage>
#include <QPainter>

#include "theme/korvale_theme.hpp"

namespace korvale::app {

QFont materialIconFont(int pixelSize) {
  QFont font(QStringLiteral("Material Icons"));
  font.setPixelSize(pixelSize);
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

void paintMaterialIcon(QPainter& painter, const QRectF& box, const QString& name,
                       const QBrush& brush) {
  // The glyph is drawn as a mask first, so that a gradient fills exactly its shape.
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize pixels = (box.size() * ratio).toSize().expandedTo(QSize(1, 1));
  QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
  mask.setDevicePixelRatio(ratio);
  mask.fill(Qt::transparent);
  {
    QPainter glyph(&mask);
    glyph.setRenderHint(QPainter::TextAntialiasing);
    glyph.setFont(materialIconFont(int(std::min(box.width(), box.height()))));
    glyph.setPen(Qt::black);
    glyph.drawText(QRectF(QPointF(0, 0), box.size()), Qt::AlignCenter, name);
    glyph.setCompositionMode(QPainter::CompositionMode_SourceIn);
    glyph.setBrushOrigin(-box.topLeft());
    glyph.fillRect(QRectF(QPointF(0, 0), box.size()), brush);
  }
  painter.drawImage(box.topLeft(), mask);
}

QPixmap materialIconPixmap(const QString& name, int size, const QColor& colour,
                           qreal devicePixelRatio) {
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintMaterialIcon(painter, QRectF(0, 0, size, size), name, colour);
  return pixmap;
}

MaterialIcon::MaterialIcon(QString name, int size, QWidget* parent)
    : QWidget(parent), _name(std::move(name)), _size(size) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void MaterialIcon::setName(QString name) {
  _name = std::move(name);
  update();
}

void MaterialIcon::setColour(std::optional<QColor> colour) {
  _colour = std::move(colour);
  update();
}

void MaterialIcon::setBrushProvider(std::function<QBrush(const QRectF&)> provider) {
  _brushProvider = std::move(provider);
  update();
}

void MaterialIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box = rect();
  QBrush brush = _brushProvider ? _brushProvider(box)
                                : QBrush(_colour.value_or(KorvaleTheme::of(this).scheme().primary));
  paintMaterialIcon(painter, box, _name, brush);
}

IconButton::IconButton(QString icon, int iconSize, int diameter, QWidget* parent)
    : QAbstractButton(parent), _icon(std::move(icon)), _iconSize(iconSize), _diameter(diameter) {
  setFixedSize(diameter, diameter);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void IconButton::focusInEvent(QFocusEvent* event) {
  // Only focus that came from the keyboard is shown.
  _keyboardFocus =
      event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  QAbstractButton::focusInEvent(event);
}

void IconButton::focusOutEvent(QFocusEvent* event) {
  _keyboardFocus = false;
  QAbstractButton::focusOutEvent(event);
}

void IconButton::setIconName(QString icon) {
  _icon = std::move(icon);
  update();
}

void IconButton::setColour(std::optional<QColor> colour) {
  _colour = std::move(colour);
  update();
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = KorvaleTheme::of(this).scheme();
  const QColor colour =
      !isEnabled() ? withAlpha(scheme.onSurface, 0.38) : _colour.value_or(scheme.primary);
  if (isEnabled() && (underMouse() || isDown() || _keyboardFocus)) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(scheme.primary, isDown() ? 0.14 : 0.08));
    painter.drawEllipse(rect());
  }
  const QRectF box((width() - _iconSize) / 2.0, (height() - _iconSize) / 2.0, _iconSize, _iconSize);
  paintMaterialIcon(painter, box, _icon, colour);
}

}  // namespace korvale::app
