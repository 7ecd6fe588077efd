#include "shared/brand_mark.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace korvale::app {

QPixmap renderBrandAsset(const QString& resource, QSize size, qreal devicePixelRatio) {
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(resource);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

BrandMark::BrandMark(int size, double cornerRadius, QWidget* parent)
    : QWidget(parent), _radius(cornerRadius) {
  setFixedSize(size, size);
  setObjectName(QStringLiteral("brand-mark"));
  setAttribute(Qt::WA_TranslucentBackground);
}

void BrandMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), _radius, _radius);
  painter.setClipPath(clip);
  painter.drawPixmap(0, 0,
                     renderBrandAsset(QStringLiteral(":/brand/korvale_darurid-mark.svg"), size(),
                                      devicePixelRatioF()));
}

}  // namespace korvale::app
