#include "shell/app_navigation.hpp"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "shared/brand_mark.hpp"
#include "shared/material_icon.hpp"
#include "theme/korvale_theme.hpp"
#include "theme/themed_label.hpp"

namespace korvale::app {

const QList<DestinationEntry>& appDestinations() {
  static const QList<DestinationEntry> entries = {
      {QStringLiteral("词典"), QStringLiteral("search"), QStringLiteral("search")},
      {QStringLiteral("听力"), QStringLiteral("headphones"), QStringLiteral("headphones")},
      {QStringLiteral("学习"), QStringLiteral("menu_book"), QStringLiteral("menu_book")},
      {QStringLiteral("账号"), QStringLiteral("person_outline"), QStringLiteral("person")}};
  return entries;
}

QString toString(AppDestination destination) {
  static const char* const names[] = {"dictionary", "listening", "learning", "account"};
  return QStringLiteral("_AppDestination.") + QString::fromLatin1(names[int(destination)]);
}

DestinationIcon::DestinationIcon(int index, QWidget* parent) : QWidget(parent), _index(index) {
  setFixedSize(26, 26);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("app-destination-icon-%1").arg(index));
}

void DestinationIcon::setSelected(bool selected) {
  _selected = selected;
  setObjectName(selected ? QStringLiteral("app-destination-gradient-%1").arg(_index)
                         : QStringLiteral("app-destination-icon-%1").arg(_index));
  update();
}

void DestinationIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto& entry = appDestinations()[_index];
  if (_selected) {
    const QRectF box(0, 0, 26, 26);
    paintMaterialIcon(painter, box, entry.selectedIcon,
                      KorvaleGradientTheme::of(this).brandGradient.toGradient(box));
  } else {
    paintMaterialIcon(painter, QRectF(1, 1, 24, 24), entry.icon,
                      KorvaleTheme::of(this).scheme().onSurfaceVariant);
  }
}

DestinationButton::DestinationButton(int index, Style style, QWidget* parent)
    : QAbstractButton(parent), _index(index), _style(style) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, style == Style::rail ? 6 : 8, 4, style == Style::rail ? 6 : 6);
  layout->setSpacing(style == Style::rail ? 6 : 4);
  _iconHolder = new QWidget;
  _iconHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* iconRow = new QHBoxLayout(_iconHolder);
  iconRow->setContentsMargins(0, 3, 0, 3);
  _icon = new DestinationIcon(index);
  iconRow->addStretch(1);
  iconRow->addWidget(_icon);
  iconRow->addStretch(1);
  layout->addWidget(_iconHolder);
  _label = new ThemedLabel(appDestinations()[index].label, TextRole::labelMedium);
  _label->setAlignment(Qt::AlignHCenter);
  _label->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(_label);
  if (style == Style::rail) setFixedSize(76, 72);
  setSelected(false);
}

void DestinationButton::setSelected(bool selected) {
  _selected = selected;
  _icon->setSelected(selected);
  _label->setWeight(selected ? (_style == Style::bar ? 700 : 600)
                             : (_style == Style::bar ? 500 : 400));
  _label->setColourRule([selected](const KorvaleTheme& t) {
    return selected ? t.scheme().primary : t.scheme().onSurfaceVariant;
  });
  update();
}

void DestinationButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const KorvaleTheme& theme = KorvaleTheme::of(this);
  const auto& scheme = theme.scheme();
  // The indicator: a pill behind the icon.
  const QRectF pill(width() / 2.0 - 28, _style == Style::rail ? 6 : 8, 56, 32);
  if (_selected) {
    QPainterPath path;
    if (_style == Style::rail) {
      path.addRoundedRect(pill, 16, 16);
      painter.fillPath(path, scheme.secondaryContainer);
    } else {
      path.addRoundedRect(pill.adjusted(1, 1, -1, -1), 14, 14);
      painter.fillPath(
          path, theme.isDark() ? withAlpha(scheme.primary, 0.24) : QColor::fromRgba(0xFFE9ECFF));
      painter.setPen(
          QPen(theme.isDark() ? withAlpha(scheme.primary, 0.55) : QColor::fromRgba(0xFFAAB4FF), 2));
      painter.drawPath(path);
    }
  } else if (underMouse() || hasFocus()) {
    QPainterPath path;
    path.addRoundedRect(pill, 16, 16);
    painter.fillPath(path, withAlpha(scheme.onSurface, 0.06));
  }
}

void NavigationBarBase::addButtons(DestinationButton::Style style, QBoxLayout* layout) {
  for (int i = 0; i < kAppDestinationCount; ++i) {
    auto* button = new DestinationButton(i, style);
    connect(button, &QAbstractButton::clicked, this, [this, i] { emit destinationSelected(i); });
    _buttons.append(button);
    layout->addWidget(button, style == DestinationButton::Style::bar ? 1 : 0,
                      style == DestinationButton::Style::rail ? Qt::AlignHCenter : Qt::Alignment());
  }
  setSelectedIndex(0);
}

void NavigationBarBase::setSelectedIndex(int index) {
  _selected = index;
  for (int i = 0; i < _buttons.size(); ++i) _buttons[i]->setSelected(i == index);
  setAccountTooltip(_accountTooltip);
}

void NavigationBarBase::setAccountTooltip(const QString& tooltip) {
  _accountTooltip = tooltip;
  DestinationButton* account = _buttons.value(int(AppDestination::account));
  if (!account) return;
  // Unselected, the account entry is also the way to the settings and carries the sync state.
  const bool selected = _selected == int(AppDestination::account);
  account->setToolTip(selected ? appDestinations()[int(AppDestination::account)].label : tooltip);
  account->iconHolder()->setObjectName(selected ? QString()
                                                : QStringLiteral("app-settings-button"));
  account->icon()->setObjectName(selected ? QStringLiteral("app-destination-gradient-3")
                                          : QStringLiteral("app-account-button"));
}

NavigationRail::NavigationRail(QWidget* parent) : NavigationBarBase(parent) {
  setObjectName(QStringLiteral("desktop-navigation-rail"));
  setMinimumWidth(76);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 16, 0, 16);
  layout->setSpacing(8);
  auto* mark = new BrandMark(42, 12);
  layout->addWidget(mark, 0, Qt::AlignHCenter);
  layout->addSpacing(16);
  addButtons(DestinationButton::Style::rail, layout);
  for (int i = 0; i < _buttons.size(); ++i) {
    _buttons[i]->setObjectName(QStringLiteral("desktop-destination-%1").arg(i));
  }
  setAccountTooltip(_accountTooltip);
  layout->addStretch(1);
}

void NavigationRail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const KorvaleTheme& theme = KorvaleTheme::of(this);
  painter.fillRect(rect(), withAlpha(theme.scheme().surface, theme.isDark() ? 0.92 : 0.9));
}

BottomNavigationBar::BottomNavigationBar(QWidget* parent) : NavigationBarBase(parent) {
  setObjectName(QStringLiteral("mobile-bottom-navigation-frame"));
  setFixedHeight(68 + 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 1, 8, 0);
  layout->setSpacing(0);
  addButtons(DestinationButton::Style::bar, layout);
  for (int i = 0; i < _buttons.size(); ++i) {
    _buttons[i]->setObjectName(QStringLiteral("mobile-bottom-destination-%1").arg(i));
    _buttons[i]->setToolTip(appDestinations()[i].label);
  }
}

void BottomNavigationBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const KorvaleTheme& theme = KorvaleTheme::of(this);
  painter.fillRect(rect(), withAlpha(theme.scheme().surface, theme.isDark() ? 0.92 : 0.9));
  painter.fillRect(QRectF(0, 0, width(), appNavigationDividerWidth(this)),
                   appNavigationDividerColor(this));
}

}  // namespace korvale::app
