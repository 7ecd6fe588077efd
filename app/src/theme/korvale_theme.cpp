#include "theme/korvale_theme.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace korvale::app {
namespace {

QColor argb(uint32_t value) {
  return QColor::fromRgba(value);
}

// The roles of the seeded Material scheme (seed 0xFF5B6CF5) that the application does not set
// itself, followed by the application's own roles.
ColorScheme lightScheme() {
  ColorScheme s;
  s.brightness = Brightness::light;
  s.onPrimary = argb(0xFFFFFFFF);
  s.onSecondary = argb(0xFFFFFFFF);
  s.onTertiary = argb(0xFFFFFFFF);
  s.onError = argb(0xFFFFFFFF);
  s.outline = argb(0xFF767680);
  s.onBackground = argb(0xFF1B1B21);
  s.inverseSurface = argb(0xFF303036);
  s.onInverseSurface = argb(0xFFF2EFF7);

  s.primary = argb(0xFF4B8DFF);
  s.secondary = argb(0xFF7C4DDB);
  s.tertiary = argb(0xFF655CF4);
  s.surface = argb(0xFFFFFFFF);
  s.onSurface = argb(0xFF4B4B4B);
  s.onSurfaceVariant = argb(0xFF20364D);
  s.error = argb(0xFFFF4B4B);
  s.primaryContainer = argb(0xFFE7EFFF);
  s.onPrimaryContainer = argb(0xFF173F8F);
  s.secondaryContainer = argb(0xFFF0E9FF);
  s.onSecondaryContainer = argb(0xFF5930AF);
  s.surfaceContainerLowest = argb(0xFFFFFFFF);
  s.surfaceContainerLow = argb(0xFFFFFFFF);
  s.surfaceContainer = argb(0xFFFFFFFF);
  s.surfaceContainerHigh = argb(0xFFF5F5FD);
  s.surfaceContainerHighest = argb(0xFFEDEFFC);
  s.outlineVariant = argb(0xFFD9DDF0);
  return s;
}

ColorScheme darkScheme() {
  ColorScheme s;
  s.brightness = Brightness::dark;
  s.onPrimary = argb(0xFF1B2A6F);
  s.primaryContainer = argb(0xFF35439F);
  s.onPrimaryContainer = argb(0xFFDFE0FF);
  s.onSecondary = argb(0xFF2E2A5C);
  s.onTertiary = argb(0xFF26197C);
  s.onError = argb(0xFF690005);
  s.outline = argb(0xFF90909A);
  s.onBackground = argb(0xFFE4E1E9);
  s.inverseSurface = argb(0xFFE4E1E9);
  s.onInverseSurface = argb(0xFF303036);

  s.primary = argb(0xFF8BABFF);
  s.secondary = argb(0xFFB291FF);
  s.tertiary = argb(0xFF786BF7);
  s.surface = argb(0xFF131F24);
  s.onSurface = argb(0xFFF1F7FB);
  s.onSurfaceVariant = argb(0xFFA5B3BC);
  s.error = argb(0xFFFF4B4B);
  s.secondaryContainer = argb(0xFF2B3160);
  s.onSecondaryContainer = argb(0xFFBFC7FF);
  s.surfaceContainerLowest = argb(0xFF131F24);
  s.surfaceContainerLow = argb(0xFF131F24);
  s.surfaceContainer = argb(0xFF131F24);
  s.surfaceContainerHigh = argb(0xFF1B272E);
  s.surfaceContainerHighest = argb(0xFF24333B);
  s.outlineVariant = argb(0xFF37464F);
  return s;
}

LinearGradientSpec gradient(std::initializer_list<uint32_t> colours, QList<double> stops,
                            LinearGradientSpec::Direction direction) {
  LinearGradientSpec spec;
  for (uint32_t c : colours) spec.colours.append(argb(c));
  spec.stops = std::move(stops);
  spec.direction = direction;
  return spec;
}

QString css(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(QString::number(c.alphaF(), 'f', 3));
}

QString px(double value) {
  return QString::number(value, 'f', 1) + QStringLiteral("px");
}

}  // namespace

QColor withAlpha(const QColor& colour, double alpha) {
  QColor c = colour;
  c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
  return c;
}

QFont TextStyle::font(double scale) const {
  QFont f;
  QStringList families;
  if (family) families << *family;
  families << familyFallback;
  if (!families.isEmpty()) f.setFamilies(families);
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size * scale))));
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

QLinearGradient LinearGradientSpec::toGradient(const QRectF& box) const {
  QLinearGradient g;
  if (direction == Direction::topLeftToBottomRight) {
    g = QLinearGradient(box.topLeft(), box.bottomRight());
  } else {
    g = QLinearGradient(QPointF(box.left(), box.center().y()),
                        QPointF(box.right(), box.center().y()));
  }
  g.setSpread(QGradient::PadSpread);
  for (qsizetype i = 0; i < colours.size() && i < stops.size(); ++i) {
    g.setColorAt(std::clamp(stops[i], 0.0, 1.0), colours[i]);
  }
  return g;
}

namespace {
QColor lerpColour(const QColor& a, const QColor& b, double t) {
  auto mix = [t](double x, double y) { return x + (y - x) * t; };
  return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF())),
                          static_cast<float>(mix(a.greenF(), b.greenF())),
                          static_cast<float>(mix(a.blueF(), b.blueF())),
                          static_cast<float>(mix(a.alphaF(), b.alphaF())));
}
}  // namespace

LinearGradientSpec LinearGradientSpec::lerp(const LinearGradientSpec& a,
                                            const LinearGradientSpec& b, double t) {
  LinearGradientSpec result;
  result.direction = a.direction;
  const qsizetype count = std::min(a.colours.size(), b.colours.size());
  for (qsizetype i = 0; i < count; ++i) {
    result.colours.append(lerpColour(a.colours[i], b.colours[i], t));
    const double sa = i < a.stops.size() ? a.stops[i] : 0;
    const double sb = i < b.stops.size() ? b.stops[i] : sa;
    result.stops.append(sa + (sb - sa) * t);
  }
  return result;
}

const KorvaleGradientTheme& KorvaleGradientTheme::light() {
  using D = LinearGradientSpec::Direction;
  static const KorvaleGradientTheme theme{
      gradient({0xFF4B8DFF, 0xFF655CF4, 0xFF7C4DDB}, {0, 0.52, 1}, D::topLeftToBottomRight),
      gradient({0xFF3472DE, 0xFF5945C7, 0xFF653BB9}, {0, 0.52, 1}, D::centerLeftToCenterRight),
      gradient({0xFFF3F7FF, 0xFFF1F3FF, 0xFFF7F1FF}, {0, 0.5, 1}, D::topLeftToBottomRight)};
  return theme;
}

const KorvaleGradientTheme& KorvaleGradientTheme::dark() {
  using D = LinearGradientSpec::Direction;
  static const KorvaleGradientTheme theme{
      gradient({0xFF679CFF, 0xFF786BF7, 0xFF9568E9}, {0, 0.52, 1}, D::topLeftToBottomRight),
      gradient({0xFF3561B5, 0xFF5145B3, 0xFF643EAA}, {0, 0.52, 1}, D::centerLeftToCenterRight),
      gradient({0xFF111B2C, 0xFF17182F, 0xFF241638}, {0, 0.5, 1}, D::topLeftToBottomRight)};
  return theme;
}

const KorvaleGradientTheme& KorvaleGradientTheme::of(const QWidget* widget) {
  const auto& gradients = KorvaleTheme::of(widget).gradients();
  return gradients ? *gradients : light();
}

KorvaleGradientTheme KorvaleGradientTheme::lerp(const KorvaleGradientTheme* other, double t) const {
  if (!other) return *this;
  return {LinearGradientSpec::lerp(brandGradient, other->brandGradient, t),
          LinearGradientSpec::lerp(brandShadowGradient, other->brandShadowGradient, t),
          LinearGradientSpec::lerp(backgroundGradient, other->backgroundGradient, t)};
}

LinearGradientSpec softenKorvaleGradient(const LinearGradientSpec& gradient, const QColor& target,
                                         double amount) {
  LinearGradientSpec result = gradient;
  for (auto& colour : result.colours) colour = lerpColour(colour, target, amount);
  return result;
}

TextTheme eudicTextTheme(const ColorScheme& scheme) {
  const QColor strong = withAlpha(scheme.onSurface, scheme.isDark() ? 0.92 : 0.95);
  const QColor soft = withAlpha(scheme.onSurfaceVariant, scheme.isDark() ? 0.86 : 0.78);
  auto style = [](double size, int weight, QColor colour) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.colour = colour;
    return s;
  };
  return TextTheme{style(40, 400, strong), style(34, 400, strong), style(30, 400, strong),
                   style(28, 400, strong), style(24, 400, strong), style(20, 400, strong),
                   style(18, 700, strong), style(16, 600, strong), style(14, 600, strong),
                   style(16, 400, strong), style(14, 400, strong), style(12, 400, soft),
                   style(14, 500, strong), style(12, 500, soft),   style(11, 400, soft)};
}

TextTheme applyFontFamily(TextTheme theme, const std::optional<QString>& family,
                          const QStringList& fallback) {
  if (!family && fallback.isEmpty()) return theme;
  theme.forEach([&](TextStyle& style) {
    style.family = family;
    style.familyFallback = fallback;
  });
  return theme;
}

KorvaleTheme KorvaleTheme::light(std::optional<QString> fontFamily,
                                 QStringList fontFamilyFallback) {
  return build(lightScheme(), std::move(fontFamily), std::move(fontFamilyFallback),
               KorvaleGradientTheme::light());
}

KorvaleTheme KorvaleTheme::dark(std::optional<QString> fontFamily, QStringList fontFamilyFallback) {
  return build(darkScheme(), std::move(fontFamily), std::move(fontFamilyFallback),
               KorvaleGradientTheme::dark());
}

KorvaleTheme KorvaleTheme::build(ColorScheme scheme, std::optional<QString> fontFamily,
                                 QStringList fallback, KorvaleGradientTheme gradients) {
  KorvaleTheme theme;
  theme._scheme = std::move(scheme);
  theme._fontFamily = std::move(fontFamily);
  theme._fontFamilyFallback = std::move(fallback);
  theme._textTheme =
      applyFontFamily(eudicTextTheme(theme._scheme), theme._fontFamily, theme._fontFamilyFallback);
  theme._gradients = std::move(gradients);
  return theme;
}

KorvaleTheme KorvaleTheme::withoutGradients() const {
  KorvaleTheme copy = *this;
  copy._gradients.reset();
  return copy;
}

const KorvaleTheme& KorvaleTheme::of(const QWidget* widget) {
  if (const ThemeScope* scope = ThemeScope::find(widget)) return scope->theme();
  static const KorvaleTheme fallback = light();
  return fallback;
}

QPalette KorvaleTheme::palette() const {
  const ColorScheme& s = _scheme;
  QPalette p;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor text = disabled ? withAlpha(s.onSurface, 0.38) : s.onSurface;
    p.setColor(group, QPalette::Window, s.surface);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, s.surfaceContainerLowest);
    p.setColor(group, QPalette::AlternateBase, s.surfaceContainerHigh);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::PlaceholderText, withAlpha(s.onSurfaceVariant, 0.6));
    p.setColor(group, QPalette::Button, s.surfaceContainerHigh);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::BrightText, s.onPrimary);
    p.setColor(group, QPalette::Highlight, s.primary);
    p.setColor(group, QPalette::HighlightedText, s.onPrimary);
    p.setColor(group, QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(group, QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(group, QPalette::Link, s.primary);
    p.setColor(group, QPalette::LinkVisited, s.secondary);
    p.setColor(group, QPalette::Light, s.surfaceContainerLowest);
    p.setColor(group, QPalette::Midlight, s.surfaceContainerHigh);
    p.setColor(group, QPalette::Mid, s.outlineVariant);
    p.setColor(group, QPalette::Dark, s.outline);
    p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 60));
  }
  return p;
}

QString KorvaleTheme::styleSheet(double textScale) const {
  auto px = [textScale](double size) { return korvale::app::px(size * textScale); };
  const ColorScheme& s = _scheme;
  const bool dark = isDark();
  const TextTheme& t = _textTheme;
  const QString disabledFill = dark ? QStringLiteral("#37464F") : QStringLiteral("#E5E5E5");
  const QString disabledText = dark ? QStringLiteral("#A5B3BC") : QStringLiteral("#FFFFFF");
  const int outlineWidth = dark ? 1 : 2;
  QString sheet;
  sheet += QStringLiteral(
               "QPushButton { min-height: 48px; min-width: 48px; border-radius: 12px;"
               " padding: 0px 20px; font-size: %1; font-weight: 700; border: none;"
               " background: transparent; color: %2; }"
               "QPushButton:hover { background: %3; }"
               "QPushButton:pressed { background: %4; }"
               "QPushButton:focus { outline: none; }"
               "QPushButton:disabled { color: %5; }")
               .arg(px(16), css(s.primary), css(withAlpha(s.primary, 0.08)),
                    css(withAlpha(s.primary, 0.14)), css(withAlpha(s.onSurface, 0.38)));
  sheet += QStringLiteral(
               "QPushButton[variant=\"filled\"] { background: %1; color: #FFFFFF; }"
               "QPushButton[variant=\"filled\"]:hover { background: %2; }"
               "QPushButton[variant=\"filled\"]:pressed { background: %3; }"
               "QPushButton[variant=\"filled\"]:disabled { background: %4; color: %5; }")
               .arg(css(s.primary), css(s.primary.lighter(108)), css(s.primary.darker(110)),
                    disabledFill, disabledText);
  sheet += QStringLiteral(
               "QPushButton[variant=\"outlined\"] { background: transparent; color: %1;"
               " border: %2px solid %3; }"
               "QPushButton[variant=\"outlined\"]:hover { background: %4; }"
               "QPushButton[variant=\"outlined\"]:disabled { color: %5; }")
               .arg(css(s.onSurface))
               .arg(outlineWidth)
               .arg(css(s.outlineVariant), css(withAlpha(s.onSurface, 0.06)),
                    css(withAlpha(s.onSurface, 0.38)));
  sheet += QStringLiteral(
               "QPushButton[variant=\"compact\"] { min-height: 36px; min-width: 0px;"
               " padding: 0px 12px; font-size: %1; font-weight: 600; }")
               .arg(px(t.labelLarge.size));
  // Text fields: filled, rounded, with a thicker primary outline while focused.
  sheet += QStringLiteral(
               "QLineEdit { background: %1; color: %2; border: %3px solid %4;"
               " border-radius: 12px; padding: %5px %6px; font-size: %7;"
               " selection-background-color: %8; selection-color: %9; }"
               "QLineEdit:focus { border: 2px solid %10; padding: %11px %12px; }"
               "QLineEdit:disabled { color: %13; }")
               .arg(css(s.surfaceContainerLowest), css(s.onSurface))
               .arg(outlineWidth)
               .arg(css(s.outlineVariant))
               .arg(12 - outlineWidth)
               .arg(14 - outlineWidth)
               .arg(px(t.bodyLarge.size), css(withAlpha(s.primary, 0.3)), css(s.onSurface),
                    css(s.primary))
               .arg(10)
               .arg(12)
               .arg(css(withAlpha(s.onSurface, 0.38)));
  sheet += QStringLiteral(
               "QToolTip { background: %1; color: %2; border: none; border-radius: 6px;"
               " padding: 6px 10px; }")
               .arg(css(s.inverseSurface), css(s.onInverseSurface));
  sheet += QStringLiteral(
               "QMenu { background: %1; border: 1px solid %2; padding: 6px; }"
               "QMenu::item { padding: 10px 12px; border-radius: 10px; color: %3; }"
               "QMenu::item:selected { background: %4; color: %5; }")
               .arg(css(s.surfaceContainerLowest), css(s.outlineVariant), css(s.onSurface),
                    css(s.secondaryContainer), css(s.onSecondaryContainer));
  sheet += QStringLiteral(
               "QDialog { background: %1; }"
               "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
               "QFrame[role=\"divider\"] { background: %2; border: none; }"
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
               "QScrollBar::handle:vertical { background: %3; border-radius: 3px;"
               " min-height: 32px; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {"
               " background: transparent; }")
               .arg(css(s.surface), css(s.outlineVariant), css(withAlpha(s.onSurface, 0.28)));
  return sheet;
}

SurfaceShape KorvaleShapes::surfaceShape(const ColorScheme& scheme) {
  return SurfaceShape{16, scheme.outlineVariant, 1};
}

QColor appReaderChromeColor(const QWidget* widget) {
  return KorvaleGradientTheme::of(widget).backgroundGradient.colours.first();
}

double appNavigationDividerWidth(const QWidget*) {
  return 1.0;
}

QColor appNavigationDividerColor(const QWidget* widget) {
  return KorvaleTheme::of(widget).scheme().outlineVariant;
}

ThemeScope::ThemeScope(QWidget* root, KorvaleTheme theme, double textScale)
    : QObject(root),
      _root(root),
      _theme(std::make_unique<KorvaleTheme>(std::move(theme))),
      _textScale(textScale) {
  setObjectName(QStringLiteral("korvale-theme-scope"));
}

ThemeScope* ThemeScope::install(QWidget* root, KorvaleTheme theme, double textScale) {
  if (ThemeScope* existing = root->findChild<ThemeScope*>(QString(), Qt::FindDirectChildrenOnly)) {
    existing->setTheme(std::move(theme), textScale);
    return existing;
  }
  auto* scope = new ThemeScope(root, std::move(theme), textScale);
  scope->apply();
  return scope;
}

ThemeScope* ThemeScope::find(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* scope = w->findChild<ThemeScope*>(QString(), Qt::FindDirectChildrenOnly)) {
      return scope;
    }
  }
  return nullptr;
}

void ThemeScope::setTheme(KorvaleTheme theme, double textScale) {
  *_theme = std::move(theme);
  _textScale = textScale;
  apply();
  emit themeChanged();
}

QEvent::Type ThemeScope::themeChangeEvent() {
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}

void ThemeScope::apply() {
  _root->setPalette(_theme->palette());
  _root->setStyleSheet(_theme->styleSheet(_textScale));
  QEvent changed(themeChangeEvent());
  for (QWidget* widget : _root->findChildren<QWidget*>())
    QCoreApplication::sendEvent(widget, &changed);
  _root->update();
}

}  // namespace korvale::app
