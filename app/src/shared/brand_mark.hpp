// The brand mark (our own drawing) at a given size with rounded corners.
#pragma once

#include <QWidget>

namespace korvale::app {

class BrandMark final : public QWidget {
  Q_OBJECT
 public:
  BrandMark(int size, double cornerRadius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double _radius;
};

// Renders an SVG asset of the program into a square picture.
QPixmap renderBrandAsset(const QString& resource, QSize size, qreal devicePixelRatio);

}  // namespace korvale::app
