// Icons of the Material Icons font that Debian installs (fonts-material-design-icons-iconfont):
// an icon is drawn as its ligature name in that font, in a solid colour or a gradient.
#pragma once

#include <QAbstractButton>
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

// A round button showing one icon in the theme's primary colour (or a given colour).
class IconButton final : public QAbstractButton {
  Q_OBJECT
 public:
  IconButton(QString icon, int iconSize = 24, int diameter = 48, QWidget* parent = nullptr);
  void setIconName(QString icon);
  void setColour(std::optional<QColor> colour);
  QSize sizeHint() const override { return {_diameter, _diameter}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool _keyboardFocus = false;
  QString _icon;
  int _iconSize;
  int _diameter;
  std::optional<QColor> _colour;
};

}  // namespace korvale::app
