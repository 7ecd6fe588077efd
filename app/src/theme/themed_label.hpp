// Text in one of the theme's text styles. The label takes its font and colour from the theme of
// the window it sits in and follows theme and text-size changes by itself.
#pragma once

#include <QLabel>
#include <functional>
#include <optional>

#include "theme/korvale_theme.hpp"

namespace korvale::app {

enum class TextRole {
  displayLarge,
  displayMedium,
  displaySmall,
  headlineLarge,
  headlineMedium,
  headlineSmall,
  titleLarge,
  titleMedium,
  titleSmall,
  bodyLarge,
  bodyMedium,
  bodySmall,
  labelLarge,
  labelMedium,
  labelSmall,
};

const TextStyle& textStyleFor(const TextTheme& theme, TextRole role);

// The text scale of the widget's window (the user's Chinese text size), 1 outside any scope.
double textScaleOf(const QWidget* widget);

class ThemedLabel final : public QLabel {
  Q_OBJECT
 public:
  using ColourRule = std::function<QColor(const KorvaleTheme&)>;

  ThemedLabel(const QString& text, TextRole role, QWidget* parent = nullptr);

  void setRole(TextRole role);
  // Replaces the style's colour (for example an error or muted colour of the scheme).
  void setColourRule(ColourRule rule);
  void setWeight(int weight);
  void setPixelSize(double size);
  void setFamilies(QStringList families);

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyStyle();

  TextRole _role;
  ColourRule _colourRule;
  std::optional<int> _weight;
  std::optional<double> _size;
  QStringList _families;
  bool _applying = false;
};

}  // namespace korvale::app
