#include "shared/page_frame.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace korvale::app {

int pageGutter(int width) {
  if (width < 600) return 14;
  if (width < 1200) return 20;
  return 24;
}

namespace {
void prepareScroll(QScrollArea* area) {
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->viewport()->setAutoFillBackground(false);
}
}  // namespace

PageFrame::PageFrame(QWidget* child, int maximumContentWidth, QWidget* parent)
    : QScrollArea(parent), _child(child), _maximumContentWidth(maximumContentWidth) {
  setObjectName(QStringLiteral("page-frame"));
  prepareScroll(this);
  _holder = new QWidget;
  auto* row = new QHBoxLayout(_holder);
  child->setMaximumWidth(maximumContentWidth);
  child->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addStretch(1);
  row->addWidget(child, 1000, Qt::AlignTop);
  row->addStretch(1);
  setWidget(_holder);
  relayout();
}

void PageFrame::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  relayout();
}

void PageFrame::relayout() {
  const int g = pageGutter(width());
  _holder->layout()->setContentsMargins(g, 14, g, 32);
}

LazyPageFrame::LazyPageFrame(QList<QWidget*> sections, int maximumContentWidth, QWidget* parent)
    : QScrollArea(parent), _maximumContentWidth(maximumContentWidth) {
  setObjectName(QStringLiteral("lazy-page-frame"));
  prepareScroll(this);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // it can always be scrolled
  _holder = new QWidget;
  _column = new QVBoxLayout(_holder);
  _column->setSpacing(0);
  for (QWidget* section : sections) _column->addWidget(section);
  _column->addStretch(1);
  setWidget(_holder);
  relayout();
}

int LazyPageFrame::sideMargin() const {
  const int w = width();
  const int g = pageGutter(w);
  const int available = w - 2 * g;
  const int share = _maximumContentWidth < available ? (available - _maximumContentWidth) / 2 : 0;
  return g + share;
}

void LazyPageFrame::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  relayout();
}

void LazyPageFrame::relayout() {
  const int side = sideMargin();
  _column->setContentsMargins(side, 14, side, 32);
}

ResponsiveWrap::ResponsiveWrap(QList<QWidget*> children, QWidget* parent)
    : QWidget(parent), _children(std::move(children)) {
  for (QWidget* child : _children) child->setParent(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int ResponsiveWrap::columnsFor(int width) const {
  if (_children.isEmpty()) return 0;
  const int columns = int(std::floor((width + 12) / 172.0));
  return std::clamp(columns, 1, int(_children.size()));
}

double ResponsiveWrap::cellWidthFor(int width) const {
  const int columns = columnsFor(width);
  if (columns == 0) return 0;
  return (width - (columns - 1) * 12.0) / columns;
}

int ResponsiveWrap::heightForWidth(int width) const {
  const int columns = columnsFor(width);
  if (columns == 0) return 0;
  const int cell = int(cellWidthFor(width));
  int height = 0;
  for (int row = 0; row * columns < _children.size(); ++row) {
    int rowHeight = 0;
    for (int i = row * columns; i < std::min<int>((row + 1) * columns, _children.size()); ++i) {
      QWidget* child = _children[i];
      rowHeight = std::max(rowHeight, child->hasHeightForWidth() ? child->heightForWidth(cell)
                                                                 : child->sizeHint().height());
    }
    height += rowHeight + (row > 0 ? 12 : 0);
  }
  return height;
}

QSize ResponsiveWrap::sizeHint() const {
  return {520, heightForWidth(520)};
}

void ResponsiveWrap::resizeEvent(QResizeEvent*) {
  const int columns = columnsFor(width());
  if (columns == 0) return;
  const double cell = cellWidthFor(width());
  int y = 0;
  for (int row = 0; row * columns < _children.size(); ++row) {
    int rowHeight = 0;
    for (int i = row * columns; i < std::min<int>((row + 1) * columns, _children.size()); ++i) {
      QWidget* child = _children[i];
      rowHeight = std::max(rowHeight, child->hasHeightForWidth() ? child->heightForWidth(int(cell))
                                                                 : child->sizeHint().height());
    }
    for (int i = row * columns; i < std::min<int>((row + 1) * columns, _children.size()); ++i) {
      const int column = i - row * columns;
      _children[i]->setGeometry(QRectF(column * (cell + 12), y, cell, rowHeight).toRect());
    }
    y += rowHeight + 12;
  }
}

ZoomableImage::ZoomableImage(QPixmap image, QWidget* parent)
    : QWidget(parent), _image(std::move(image)) {
  setObjectName(QStringLiteral("zoomable-image"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ZoomableImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QSizeF fitted = _image.size().scaled(size(), Qt::KeepAspectRatio);
  fitted *= _zoom;
  const QPointF origin((width() - fitted.width()) / 2 + _offset.x(),
                       (height() - fitted.height()) / 2 + _offset.y());
  painter.drawPixmap(QRectF(origin, fitted), _image, _image.rect());
}

void ZoomableImage::wheelEvent(QWheelEvent* event) {
  const double factor = std::pow(1.0015, event->angleDelta().y());
  _zoom = std::clamp(_zoom * factor, 1.0, 8.0);
  if (_zoom == 1.0) _offset = {};
  update();
}

void ZoomableImage::mousePressEvent(QMouseEvent* event) {
  _dragStart = event->position() - _offset;
}

void ZoomableImage::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || _zoom <= 1.0) return;
  _offset = event->position() - _dragStart;
  update();
}

}  // namespace korvale::app
