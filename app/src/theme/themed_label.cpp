#include "theme/themed_label.hpp"

#include <QEvent>

namespace korvale::app {

const TextStyle& textStyleFor(const TextTheme& t, TextRole role) {
  switch (role) {
    case TextRole::displayLarge:
      return t.displayLarge;
    case TextRole::displayMedium:
      return t.displayMedium;
    case TextRole::displaySmall:
      return t.displaySmall;
    case TextRole::headlineLarge:
      return t.headlineLarge;
    case TextRole::headlineMedium:
      return t.headlineMedium;
    case TextRole::headlineSmall:
      return t.headlineSmall;
    case TextRole::titleLarge:
      return t.titleLarge;
    case TextRole::titleMedium:
      return t.titleMedium;
    case TextRole::titleSmall:
      return t.titleSmall;
    case TextRole::bodyLarge:
      return t.bodyLarge;
    case TextRole::bodyMedium:
      return t.bodyMedium;
    case TextRole::bodySmall:
      return t.bodySmall;
    case TextRole::labelLarge:
      return t.labelLarge;
    case TextRole::labelMedium:
      return t.labelMedium;
    case TextRole::labelSmall:
      return t.labelSmall;
  }
  return t.bodyMedium;
}

double textScaleOf(const QWidget* widget) {
  const ThemeScope* scope = ThemeScope::find(widget);
  return scope ? scope->textScale() : 1.0;
}

ThemedLabel::ThemedLabel(const QString& text, TextRole role, QWidget* parent)
    : QLabel(text, parent), _role(role) {
  applyStyle();
}

void ThemedLabel::setRole(TextRole role) {
  _role = role;
  applyStyle();
}

void ThemedLabel::setColourRule(ColourRule rule) {
  _colourRule = std::move(rule);
  applyStyle();
}

void ThemedLabel::setWeight(int weight) {
  _weight = weight;
  applyStyle();
}

void ThemedLabel::setPixelSize(double size) {
  _size = size;
  applyStyle();
}

void ThemedLabel::setFamilies(QStringList families) {
  _families = std::move(families);
  applyStyle();
}

bool ThemedLabel::event(QEvent* event) {
  if (event->type() == ThemeScope::themeChangeEvent()) {
    applyStyle();
    return true;
  }
  return QLabel::event(event);
}

void ThemedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange ||
      event->type() == QEvent::StyleChange) {
    applyStyle();
  }
}

void ThemedLabel::showEvent(QShowEvent* event) {
  applyStyle();
  QLabel::showEvent(event);
}

void ThemedLabel::applyStyle() {
  if (_applying) return;  // setting the palette below raises a palette change of its own
  _applying = true;
  const KorvaleTheme& theme = KorvaleTheme::of(this);
  TextStyle style = textStyleFor(theme.textTheme(), _role);
  if (_weight) style.weight = *_weight;
  if (_size) style.size = *_size;
  QFont font = style.font(textScaleOf(this));
  if (!_families.isEmpty()) font.setFamilies(_families);
  if (!style.family && style.familyFallback.isEmpty() && _families.isEmpty()) {
    // No family of its own: the application's font family, at the style's size and weight.
    QFont base = parentWidget() ? parentWidget()->font() : QFont();
    base.setPixelSize(font.pixelSize());
    base.setWeight(font.weight());
    base.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    font = base;
  }
  setFont(font);
  QPalette palette = this->palette();
  const QColor colour = _colourRule ? _colourRule(theme) : style.colour;
  // Inside a button a label draws with the button's text role; all text roles get the colour.
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  setPalette(palette);
  _applying = false;
}

}  // namespace korvale::app
