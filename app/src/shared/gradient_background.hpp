// The two gradient backdrops: the page background behind the whole application, and the brand
// backdrop of the launch screens.
#pragma once

#include <QWidget>

namespace korvale::app {

// Paints the theme's background gradient behind its children; object name
// "korvale-gradient-background".
class KorvaleGradientBackground final : public QWidget {
  Q_OBJECT
 public:
  explicit KorvaleGradientBackground(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The launch backdrop: the whole area filled with the brand gradient, its child centred; object
// name "launch-intro-gradient".
class LaunchBackdrop final : public QWidget {
  Q_OBJECT
 public:
  explicit LaunchBackdrop(QWidget* child, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace korvale::app
