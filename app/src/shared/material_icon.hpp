// Icons of the Material Icons font that Debian installs (fonts-material-design-icons-iconfont):
// an icon is drawn as its ligature name in that font, in a solid colour or a gradient.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

namespace korvale::app {

// The icon font at `pixelSize`.
QFont materialIconFont(int pixelSize);

// Draws the icon named `name` ("search", "lock" ...) centred in `box`, filled with `brush`.
void paintMaterialIcon(QPainter& painter, const QRectF& box, const QString& name,
                       const QBrush& brush);

// The icon as a square picture of `size` logical pixels for the given device pixel ratio.
QPixmap materialIconPixmap(const QString& name, int size, const QColor& colour,
                           qreal devicePixelRatio = 1.0);

// A widget showing one icon; the colour follows the theme's primary colour unless given.
class MaterialIcon final : public QWidget {
  Q_OBJECT
 public:
  MaterialIcon(QString name, int size, QWidget* parent = nullptr);

  void setName(QString name);
  void setColour(std::optional<QColor> colour);
  void setBrushProvider(std::function<QBrush(const QRectF&)> provider);
  QSize sizeHint() const override { return {_size, _size}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _name;
  int _size;
  std::optional<QColor> _colour;
  std::function<QBrush(const QRectF&)> _brushProvider;
};

}  // namespace korvale::app
