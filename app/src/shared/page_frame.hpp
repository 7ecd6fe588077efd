// The frames screens lay their content out in, so every page has the same gutters and maximum
// reading width on narrow and wide windows: a scrolling page of one child, a scrolling page of
// sections, a grid of equal cells whose column count follows the width, and a zoomable image.
//
// Gutter from the width W: 14 below 600, 20 below 1200, 24 from 1200. Top margin 14, bottom 32.
#pragma once

#include <QScrollArea>
#include <QWidget>

class QVBoxLayout;

namespace korvale::app {

int pageGutter(int width);

// A vertically scrolling page; the child is centred and at most `maximumContentWidth` wide.
class PageFrame final : public QScrollArea {
  Q_OBJECT
 public:
  PageFrame(QWidget* child, int maximumContentWidth, QWidget* parent = nullptr);
  int gutter() const { return pageGutter(viewport()->width()); }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void relayout();
  QWidget* _holder;
  QWidget* _child;
  int _maximumContentWidth;
};

// A vertically scrolling list of sections as wide as the maximum content width and centred, or
// filling the width between the gutters. Sections are ordinary widgets here (Qt lays out only
// what it paints).
class LazyPageFrame final : public QScrollArea {
  Q_OBJECT
 public:
  LazyPageFrame(QList<QWidget*> sections, int maximumContentWidth, QWidget* parent = nullptr);
  // The side margin: the gutter plus the centring share.
  int sideMargin() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void relayout();
  QWidget* _holder;
  QVBoxLayout* _column;
  int _maximumContentWidth;
};

// Equal cells: columns = floor((W + 12) / 172) clamped to 1..children, 12 pixels between cells
// and rows.
class ResponsiveWrap final : public QWidget {
  Q_OBJECT
 public:
  explicit ResponsiveWrap(QList<QWidget*> children, QWidget* parent = nullptr);
  int columnsFor(int width) const;
  double cellWidthFor(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QList<QWidget*> _children;
};

// An image that fills its area and can be zoomed (wheel, up to eight times) and panned (drag).
class ZoomableImage final : public QWidget {
  Q_OBJECT
 public:
  explicit ZoomableImage(QPixmap image, QWidget* parent = nullptr);
  double zoom() const { return _zoom; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  QPixmap _image;
  double _zoom = 1.0;
  QPointF _offset;
  QPointF _dragStart;
};

}  // namespace korvale::app
