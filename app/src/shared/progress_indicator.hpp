// An indeterminate circular progress indicator: an arc in the primary colour that turns and
// grows. It animates on real time (it is only decoration) and stops while hidden.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace korvale::app {

class CircularProgressIndicator final : public QWidget {
  Q_OBJECT
 public:
  CircularProgressIndicator(int diameter, double strokeWidth, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  double _strokeWidth;
  QTimer _frames;
  QElapsedTimer _elapsed;
};

}  // namespace korvale::app
