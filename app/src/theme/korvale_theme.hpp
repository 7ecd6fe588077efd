// The application's one visual theme in a light and a dark variant: a fixed colour scheme, the
// text styles of the application's own sizes and weights, the three brand gradients, and the
// component settings that turn into the widgets' palette and style sheet.
//
// A screen reads the theme of the window it sits in with KorvaleTheme::of(widget): the nearest
// ThemeScope above it, or the light theme when there is none. Painting code reads it at paint
// time, so a theme change needs nothing but a repaint.
#pragma once

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QLinearGradient>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace korvale::app {

enum class Brightness { light, dark };

// The colour roles the screens use. Every role is set; there is no fallback chain here.
struct ColorScheme {
  Brightness brightness = Brightness::light;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary;
  QColor error, onError;
  QColor surface, onSurface, onSurfaceVariant;
  QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
      surfaceContainerHighest;
  QColor outline, outlineVariant;
  QColor onBackground;
  QColor inverseSurface, onInverseSurface;

  bool isDark() const { return brightness == Brightness::dark; }
};

// A colour with its alpha replaced by `alpha` (0..1).
QColor withAlpha(const QColor& colour, double alpha);

struct TextStyle {
  double size = 14;  // logical pixels
  int weight = 400;  // 100..900
  QColor colour;
  double letterSpacing = 0;
  double height = 0;  // line height as a factor of the size; 0 leaves the font's own
  std::optional<QString> family;
  QStringList familyFallback;

  // The style's font; `scale` multiplies the size (the user's text size).
  QFont font(double scale = 1.0) const;
};

struct TextTheme {
  TextStyle displayLarge, displayMedium, displaySmall;
  TextStyle headlineLarge, headlineMedium, headlineSmall;
  TextStyle titleLarge, titleMedium, titleSmall;
  TextStyle bodyLarge, bodyMedium, bodySmall;
  TextStyle labelLarge, labelMedium, labelSmall;

  template <class F>
  void forEach(F&& f) {
    for (TextStyle* style :
         {&displayLarge, &displayMedium, &displaySmall, &headlineLarge, &headlineMedium,
          &headlineSmall, &titleLarge, &titleMedium, &titleSmall, &bodyLarge, &bodyMedium,
          &bodySmall, &labelLarge, &labelMedium, &labelSmall})
      f(*style);
  }
};

// A linear gradient in the unit square of the box it fills; clamped tiling.
struct LinearGradientSpec {
  enum class Direction { topLeftToBottomRight, centerLeftToCenterRight };

  QList<QColor> colours;
  QList<double> stops;
  Direction direction = Direction::topLeftToBottomRight;

  QLinearGradient toGradient(const QRectF& box) const;
  // Pairwise linear interpolation of colours and stops at `t`; directions come from `a`.
  static LinearGradientSpec lerp(const LinearGradientSpec& a, const LinearGradientSpec& b,
                                 double t);
  bool operator==(const LinearGradientSpec&) const = default;
};

// The three brand gradients: the brand gradient fills branded surfaces, the depth gradient the
// layer under a raised brand button's face, the background gradient the page background.
struct KorvaleGradientTheme {
  LinearGradientSpec brandGradient;
  LinearGradientSpec brandShadowGradient;
  LinearGradientSpec backgroundGradient;

  static const KorvaleGradientTheme& light();
  static const KorvaleGradientTheme& dark();
  // The gradients of the widget's theme, or the light gradients when that theme carries none.
  static const KorvaleGradientTheme& of(const QWidget* widget);
  // Interpolation for animated theme changes: towards nothing, this theme unchanged.
  KorvaleGradientTheme lerp(const KorvaleGradientTheme* other, double t) const;
  bool operator==(const KorvaleGradientTheme&) const = default;
};

// Each colour moved towards `target` by `amount`; points and stops kept.
LinearGradientSpec softenKorvaleGradient(const LinearGradientSpec& gradient, const QColor& target,
                                         double amount);

class KorvaleTheme {
 public:
  static KorvaleTheme light(std::optional<QString> fontFamily = std::nullopt,
                            QStringList fontFamilyFallback = {});
  static KorvaleTheme dark(std::optional<QString> fontFamily = std::nullopt,
                           QStringList fontFamilyFallback = {});
  // The theme of the nearest ThemeScope above `widget` (the widget itself included).
  static const KorvaleTheme& of(const QWidget* widget);

  const ColorScheme& scheme() const { return _scheme; }
  const TextTheme& textTheme() const { return _textTheme; }
  // Absent only for themes built without the brand extension.
  const std::optional<KorvaleGradientTheme>& gradients() const { return _gradients; }
  const std::optional<QString>& fontFamily() const { return _fontFamily; }
  const QStringList& fontFamilyFallback() const { return _fontFamilyFallback; }
  bool isDark() const { return _scheme.isDark(); }

  QPalette palette() const;
  // The component settings as a Qt style sheet (buttons, text fields, menus, dividers ...);
  // `textScale` multiplies the text sizes it names (the user's text size).
  QString styleSheet(double textScale = 1.0) const;

  // A theme without the brand gradients (what a screen outside the application would see).
  KorvaleTheme withoutGradients() const;

 private:
  static KorvaleTheme build(ColorScheme scheme, std::optional<QString> fontFamily,
                            QStringList fallback, KorvaleGradientTheme gradients);

  ColorScheme _scheme;
  TextTheme _textTheme;
  std::optional<KorvaleGradientTheme> _gradients;
  std::optional<QString> _fontFamily;
  QStringList _fontFamilyFallback;
};

// The text styles of a scheme: Material sizes of the application, letter spacing 0, strong and
// soft text colours.
TextTheme eudicTextTheme(const ColorScheme& scheme);
// Sets the family and fallback list on all fifteen styles, unless both are empty.
TextTheme applyFontFamily(TextTheme theme, const std::optional<QString>& family,
                          const QStringList& fallback);

// The outline of raised surfaces: a rounded rectangle of radius 16 with a 1-pixel border in the
// outline-variant colour.
struct SurfaceShape {
  double radius = 16;
  QColor borderColour;
  double borderWidth = 1;
};
struct KorvaleShapes {
  static SurfaceShape surfaceShape(const ColorScheme& scheme);
};

// The background of reader-style chrome bars: the first colour of the background gradient.
QColor appReaderChromeColor(const QWidget* widget);
// The line between the navigation rail or bar and the content.
double appNavigationDividerWidth(const QWidget* widget);
QColor appNavigationDividerColor(const QWidget* widget);

// Puts a theme on a widget and everything inside it: palette, style sheet and the theme that
// KorvaleTheme::of finds. Lives as a child object of that widget.
class ThemeScope final : public QObject {
  Q_OBJECT
 public:
  static ThemeScope* install(QWidget* root, KorvaleTheme theme, double textScale = 1.0);
  static ThemeScope* find(const QWidget* widget);

  const KorvaleTheme& theme() const { return *_theme; }
  double textScale() const { return _textScale; }
  // The event every widget inside the scope receives after the theme or text scale changed.
  static QEvent::Type themeChangeEvent();
  void setTheme(KorvaleTheme theme, double textScale = 1.0);

 signals:
  void themeChanged();

 private:
  ThemeScope(QWidget* root, KorvaleTheme theme, double textScale);
  void apply();

  QWidget* _root;
  std::unique_ptr<KorvaleTheme> _theme;
  double _textScale;
};

}  // namespace korvale::app
