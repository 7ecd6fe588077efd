// A raised surface: the child inside the padding on a rounded card (radius 16, a 1-pixel border
// in the outline-variant colour) of the given colour or the lowest surface container.
#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace korvale::app {

class KorvaleSurfaceCard final : public QWidget {
  Q_OBJECT
 public:
  explicit KorvaleSurfaceCard(QWidget* parent = nullptr);

  QVBoxLayout* content() const { return _content; }
  void setPadding(QMargins padding);
  void setColour(std::optional<QColor> colour);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVBoxLayout* _content;
  std::optional<QColor> _colour;
};

}  // namespace korvale::app
