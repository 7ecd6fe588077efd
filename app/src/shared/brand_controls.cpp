#include "shared/brand_controls.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "shared/material_icon.hpp"
#include "theme/korvale_theme.hpp"
#include "theme/themed_label.hpp"

namespace korvale::app {
namespace {

QPainterPath roundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

// ---- DuoPressableButton ---------------------------------------------------------------------

DuoPressableButton::DuoPressableButton(const QString& label, const QString& icon, QWidget* parent)
    : QAbstractButton(parent), _label(label), _icon(icon) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(_height);
}

void DuoPressableButton::setColours(QColor face, QColor depth) {
  _face = face;
  _depth = depth;
  update();
}

void DuoPressableButton::setButtonHeight(int height) {
  _height = height;
  setFixedHeight(height);
}

void DuoPressableButton::setMaximumButtonWidth(int width) {
  _maximumWidth = width;
  updateGeometry();
}

QSize DuoPressableButton::sizeHint() const {
  return {_maximumWidth, _height};
}

void DuoPressableButton::mousePressEvent(QMouseEvent* event) {
  if (!isEnabled()) return;
  _pressed = true;
  update();
  if (_pressOnPointerDown) {
    emit clicked();
    event->accept();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void DuoPressableButton::mouseReleaseEvent(QMouseEvent* event) {
  _pressed = false;
  update();
  if (_pressOnPointerDown) {
    event->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void DuoPressableButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const KorvaleTheme& theme = KorvaleTheme::of(this);
  const auto& gradients = KorvaleGradientTheme::of(this);
  // The button takes the width it is given up to its maximum, centred.
  const double w = std::min<double>(width(), _maximumWidth);
  const QRectF outer((width() - w) / 2, 0, w, _height);
  const QRectF face = outer.adjusted(0, 0, 0, -lipHeight());
  const bool brand = _face.rgba() == kBrandFace && _depth.rgba() == kBrandDepth;
  QBrush depthBrush, faceBrush;
  if (!isEnabled()) {
    const QColor grey =
        theme.isDark() ? QColor::fromRgba(0xFF37464F) : QColor::fromRgba(0xFFE5E5E5);
    depthBrush = faceBrush = grey;
  } else if (brand) {
    depthBrush = gradients.brandShadowGradient.toGradient(outer);
    faceBrush = gradients.brandGradient.toGradient(face);
  } else {
    depthBrush = _depth;
    faceBrush = _face;
  }
  painter.fillPath(roundedRect(outer, 14), depthBrush);
  painter.fillPath(roundedRect(face, 14), faceBrush);
  // Icon and bold label, white (a disabled label in the dark theme is muted).
  QFont font = this->font();
  font.setPixelSize(16);
  font.setWeight(QFont::Bold);
  const QColor ink = !isEnabled() && theme.isDark() ? QColor::fromRgba(0xFFA5B3BC) : Qt::white;
  const QFontMetricsF metrics(font);
  const double textWidth = metrics.horizontalAdvance(_label);
  const double total = 22 + 8 + textWidth;
  const double x = face.center().x() - total / 2;
  paintMaterialIcon(painter, QRectF(x, face.center().y() - 11, 22, 22), _icon, ink);
  painter.setFont(font);
  painter.setPen(ink);
  painter.drawText(QRectF(x + 30, face.top(), textWidth + 2, face.height()), Qt::AlignVCenter,
                   _label);
}

// ---- BrandDropdownButton ---------------------------------------------------------------------

int brandDropdownMenuWidth(double width, int screenWidth) {
  const double clamped = std::clamp(width, 224.0, 360.0);
  return int(std::min(std::max(0.0, double(screenWidth - 32)), clamped));
}

int brandDropdownMenuMaximumHeight(int screenHeight) {
  return int(std::min(screenHeight * 0.65, 420.0));
}

BrandDropdownButton::BrandDropdownButton(QList<BrandDropdownItem> items, QWidget* parent)
    : QAbstractButton(parent), _items(std::move(items)) {
  setMinimumHeight(48);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setEnabled(false);
  connect(this, &QAbstractButton::clicked, this, &BrandDropdownButton::openMenu);
}

void BrandDropdownButton::setOnChanged(std::function<void(QVariant)> onChanged) {
  _onChanged = std::move(onChanged);
  setEnabled(bool(_onChanged));
  setCursor(_onChanged ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BrandDropdownButton::setValue(const QVariant& value) {
  _value = value;
  update();
}

void BrandDropdownButton::choose(const QVariant& value) {
  if (!_onChanged) return;
  _onChanged(value);
}

void BrandDropdownButton::openMenu() {
  if (!_onChanged) return;
  QMenu menu(this);
  const QRect screen =
      this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1280, 720);
  menu.setFixedWidth(brandDropdownMenuWidth(_menuWidth.value_or(width()), screen.width()));
  menu.setMaximumHeight(brandDropdownMenuMaximumHeight(screen.height()));
  for (const auto& item : _items) {
    QAction* action = menu.addAction(item.text);
    action->setCheckable(true);
    action->setChecked(item.value == _value);
    action->setData(item.value);
    action->setObjectName(item.key);
  }
  if (QAction* chosen = menu.exec(mapToGlobal(QPoint(0, height())))) choose(chosen->data());
}

void BrandDropdownButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = KorvaleTheme::of(this).scheme();
  if (isEnabled() && (underMouse() || hasFocus())) {
    painter.fillPath(roundedRect(rect(), 12), withAlpha(scheme.primary, hasFocus() ? 0.12 : 0.06));
  }
  QString text;
  for (const auto& item : _items) {
    if (item.value == _value) text = item.text;
  }
  QFont font = this->font();
  font.setPixelSize(16);
  painter.setFont(font);
  painter.setPen(isEnabled() ? scheme.onSurface : withAlpha(scheme.onSurface, 0.38));
  const QRectF textBox = QRectF(rect()).adjusted(8, 0, -36, 0);
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(text, Qt::ElideRight, int(textBox.width())));
  paintMaterialIcon(painter, QRectF(width() - 32, (height() - 24) / 2.0, 24, 24),
                    QStringLiteral("expand_more"),
                    isEnabled() ? scheme.primary : withAlpha(scheme.onSurface, 0.38));
}

// ---- BrandDropdownFormField ------------------------------------------------------------------

BrandDropdownFormField::BrandDropdownFormField(QVariant initialValue,
                                               QList<BrandDropdownItem> items,
                                               std::function<void(QVariant)> onChanged,
                                               QString label, QWidget* parent)
    : QWidget(parent),
      _initialValue(initialValue),
      _value(initialValue),
      _items(items),
      _onChanged(std::move(onChanged)) {
  setObjectName(QStringLiteral("brand-dropdown-form-field"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  if (!label.isEmpty()) {
    auto* caption = new ThemedLabel(label, TextRole::bodySmall);
    layout->addWidget(caption);
  }
  auto* decorator = new QWidget;
  decorator->setObjectName(QStringLiteral("brand-dropdown-decorator"));
  auto* inner = new QHBoxLayout(decorator);
  inner->setContentsMargins(14, 0, 6, 0);  // 14 across, the button gives the height
  _button = new BrandDropdownButton(items);
  _button->setValue(_value);
  if (isActive()) _button->setOnChanged([this](QVariant value) { didChange(value); });
  inner->addWidget(_button);
  layout->addWidget(decorator);
  _error = new QLabel;
  _error->hide();
  layout->addWidget(_error);
}

void BrandDropdownFormField::setInitialValue(const QVariant& initialValue) {
  if (initialValue == _initialValue) return;
  _initialValue = initialValue;
  _value = initialValue;  // no callback: the owner chose it
  _button->setValue(_value);
}

void BrandDropdownFormField::didChange(const QVariant& value) {
  _value = value;
  _button->setValue(value);
  if (_onChanged) _onChanged(value);
}

void BrandDropdownFormField::setErrorText(const std::optional<QString>& error) {
  _error->setText(error.value_or(QString()));
  _error->setVisible(error.has_value());
  QPalette palette = _error->palette();
  palette.setColor(QPalette::WindowText, KorvaleTheme::of(this).scheme().error);
  _error->setPalette(palette);
}

void BrandDropdownFormField::resizeEvent(QResizeEvent*) {
  // The button sizes its menu from the width it is given (360 when unbounded).
  _button->setMenuWidth(width() > 0 ? double(width()) : 360.0);
}

// ---- BrandSegmentedControl -------------------------------------------------------------------

namespace {
class SegmentButton final : public QAbstractButton {
 public:
  SegmentButton(BrandSegmentOption option, QWidget* parent)
      : QAbstractButton(parent), _option(std::move(option)) {
    setObjectName(_option.key);
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(_option.label);
  }
  void setSelected(bool selected) {
    _selected = selected;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KorvaleTheme& theme = KorvaleTheme::of(this);
    const auto& scheme = theme.scheme();
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (_selected) {
      const auto soft = softenKorvaleGradient(KorvaleGradientTheme::of(this).brandGradient,
                                              scheme.surface, theme.isDark() ? 0.72 : 0.84);
      painter.fillPath(roundedRect(box, 12), soft.toGradient(box));
      painter.setPen(QPen(withAlpha(scheme.primary, 0.32), 1));
      painter.drawPath(roundedRect(box, 12));
    }
    const QColor ink = !isEnabled() ? withAlpha(scheme.onSurface, 0.38)
                       : _selected  ? scheme.primary
                                    : scheme.onSurfaceVariant;
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(_selected ? QFont::Bold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(ink);
    const QFontMetricsF metrics(font);
    const double iconWidth = _option.icon.isEmpty() ? 0 : 22;
    const double total = iconWidth + metrics.horizontalAdvance(_option.label);
    const double x = box.center().x() - total / 2;
    if (!_option.icon.isEmpty()) {
      paintMaterialIcon(painter, QRectF(x, box.center().y() - 9, 18, 18), _option.icon, ink);
    }
    painter.drawText(QRectF(x + iconWidth, box.top(), total - iconWidth + 2, box.height()),
                     Qt::AlignVCenter, _option.label);
  }

 private:
  BrandSegmentOption _option;
  bool _selected = false;
};
}  // namespace

BrandSegmentedControl::BrandSegmentedControl(QList<BrandSegmentOption> segments, QVariant selected,
                                             QString semanticLabel, QWidget* parent)
    : QWidget(parent), _segments(std::move(segments)), _selected(std::move(selected)) {
  setAccessibleName(semanticLabel);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  for (const auto& segment : _segments) {
    auto* button = new SegmentButton(segment, this);
    connect(button, &QAbstractButton::clicked, this, [this, value = segment.value] {
      if (_onChanged) _onChanged(value);
    });
    layout->addWidget(button, 1);
    _buttons.append(button);
  }
  setOnChanged(nullptr);
  rebuild();
}

void BrandSegmentedControl::setOnChanged(std::function<void(QVariant)> onChanged) {
  _onChanged = std::move(onChanged);
  for (auto* button : _buttons) button->setEnabled(bool(_onChanged));
}

void BrandSegmentedControl::setSelected(const QVariant& selected) {
  _selected = selected;
  rebuild();
}

void BrandSegmentedControl::rebuild() {
  for (int i = 0; i < _buttons.size(); ++i) {
    static_cast<SegmentButton*>(_buttons[i])->setSelected(_segments[i].value == _selected);
  }
}

// ---- BrandSwitch and its row ----------------------------------------------------------------

BrandSwitch::BrandSwitch(bool value, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setChecked(value);
  setFixedSize(sizeHint());
  setEnabled(false);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [this](bool checked) {
    if (_onChanged) _onChanged(checked);
  });
}

void BrandSwitch::setOnChanged(std::function<void(bool)> onChanged) {
  _onChanged = std::move(onChanged);
  setEnabled(bool(_onChanged));
}

void BrandSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = KorvaleTheme::of(this).scheme();
  // The platform's switch (52 × 32) at 82 %.
  const QSizeF track(52 * 0.82, 32 * 0.82);
  const QRectF box((width() - track.width()) / 2, (height() - track.height()) / 2, track.width(),
                   track.height());
  const bool on = isChecked();
  QColor fill = on ? scheme.primary : scheme.surfaceContainerHighest;
  if (!isEnabled()) fill = withAlpha(fill, 0.38);
  painter.fillPath(roundedRect(box, box.height() / 2), fill);
  if (!on) {
    painter.setPen(QPen(isEnabled() ? scheme.outline : withAlpha(scheme.outline, 0.38), 1.6));
    painter.drawPath(roundedRect(box.adjusted(0.8, 0.8, -0.8, -0.8), box.height() / 2));
  }
  const double knob = on ? box.height() - 6.5 : box.height() - 13;
  const double cx = on ? box.right() - box.height() / 2 : box.left() + box.height() / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(on ? scheme.onPrimary : scheme.outline);
  painter.drawEllipse(QPointF(cx, box.center().y()), knob / 2, knob / 2);
}

BrandSwitchListTile::BrandSwitchListTile(bool value, QString title, QString subtitle, QString icon,
                                         QWidget* parent)
    : QAbstractButton(parent), _value(value) {
  setMinimumHeight(64);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 8, 12, 8);
  layout->setSpacing(16);
  auto* leading = new MaterialIcon(icon, 24);
  leading->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(leading);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleLabel = new ThemedLabel(title, TextRole::bodyLarge);
  auto* subtitleLabel = new ThemedLabel(subtitle, TextRole::bodyMedium);
  subtitleLabel->setColourRule([](const KorvaleTheme& t) { return t.scheme().onSurfaceVariant; });
  subtitleLabel->setWordWrap(true);
  for (QWidget* w : {static_cast<QWidget*>(titleLabel), static_cast<QWidget*>(subtitleLabel)}) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(w);
  }
  layout->addLayout(texts, 1);
  _switch = new BrandSwitch(value);
  _switch->setAttribute(Qt::WA_TransparentForMouseEvents);  // the row is the one control
  layout->addWidget(_switch);
  setEnabled(false);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onChanged) _onChanged(!_value);
  });
}

void BrandSwitchListTile::setOnChanged(std::function<void(bool)> onChanged) {
  _onChanged = std::move(onChanged);
  setEnabled(bool(_onChanged));
  _switch->setOnChanged(_onChanged ? std::function<void(bool)>([](bool) {}) : nullptr);
}

void BrandSwitchListTile::setValue(bool value) {
  _value = value;
  _switch->setChecked(value);
}

void BrandSwitchListTile::paintEvent(QPaintEvent*) {
  if (!underMouse() || !isEnabled()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(roundedRect(rect(), 12),
                   withAlpha(KorvaleTheme::of(this).scheme().onSurface, 0.04));
}

// ---- KorvaleFilterChip, StatusPill, SectionHeader ---------------------------------------------

KorvaleFilterChip::KorvaleFilterChip(QString label, bool selected, QWidget* parent)
    : QAbstractButton(parent), _label(std::move(label)), _selected(selected) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(44);
}

void KorvaleFilterChip::setSelected(bool selected) {
  _selected = selected;
  update();
}

QSize KorvaleFilterChip::sizeHint() const {
  QFont font = this->font();
  font.setPixelSize(14);
  return {int(QFontMetricsF(font).horizontalAdvance(_label)) + 32, 44};
}

void KorvaleFilterChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = KorvaleTheme::of(this).scheme();
  const QRectF chip = QRectF(rect()).adjusted(0.5, 6.5, -0.5, -6.5);
  painter.fillPath(roundedRect(chip, 8), _selected ? scheme.secondaryContainer : Qt::transparent);
  painter.setPen(QPen(_selected ? scheme.secondaryContainer : scheme.outlineVariant, 1));
  painter.drawPath(roundedRect(chip, 8));
  QFont font = this->font();
  font.setPixelSize(14);
  font.setWeight(_selected ? QFont::DemiBold : QFont::Medium);
  painter.setFont(font);
  painter.setPen(_selected ? scheme.onSecondaryContainer : scheme.onSurfaceVariant);
  painter.drawText(chip, Qt::AlignCenter, _label);
}

StatusPill::StatusPill(QString label, QString icon, std::optional<QColor> colour, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _icon(std::move(icon)), _colour(colour) {
  setFixedSize(sizeHint());
}

QColor StatusPill::colour() const {
  return _colour.value_or(KorvaleTheme::of(this).scheme().tertiary);
}

QSize StatusPill::sizeHint() const {
  QFont font = this->font();
  font.setPixelSize(12);
  font.setWeight(QFont::DemiBold);
  return {int(QFontMetricsF(font).horizontalAdvance(_label)) + 16 + 18 + 6 + 2, 28};
}

void StatusPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor colour = this->colour();
  painter.fillPath(roundedRect(rect(), height() / 2.0), withAlpha(colour, 0.11));
  paintMaterialIcon(painter, QRectF(8, (height() - 16) / 2.0, 16, 16), _icon, colour);
  QFont font = this->font();
  font.setPixelSize(12);
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(QRectF(30, 0, width() - 36, height()), Qt::AlignVCenter, _label);
}

SectionHeader::SectionHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(new ThemedLabel(title, TextRole::headlineSmall));
  auto* sub = new ThemedLabel(subtitle, TextRole::bodyMedium);
  sub->setWordWrap(true);
  sub->setColourRule([](const KorvaleTheme& t) { return t.scheme().onSurfaceVariant; });
  layout->addWidget(sub);
}

}  // namespace korvale::app
