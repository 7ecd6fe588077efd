#include "shared/app_page.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/material_icon.hpp"
#include "shared/root_navigator.hpp"
#include "theme/korvale_theme.hpp"
#include "theme/themed_label.hpp"

namespace korvale::app {

QPushButton* makeButton(const QString& text, const QString& objectName, const char* variant,
                        QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(objectName);
  button->setProperty("variant", QString::fromLatin1(variant));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

AppPage::AppPage(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("app-bar"));
  bar->setFixedHeight(56);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 0, 16, 0);
  barLayout->setSpacing(4);
  _back = new IconButton(QStringLiteral("arrow_back"));
  _back->setObjectName(QStringLiteral("app-bar-back"));
  _back->setToolTip(QStringLiteral("返回"));
  connect(_back, &QPushButton::clicked, this, [this] {
    if (auto* navigator = RootNavigator::of(this)) navigator->popRouteOf(this);
  });
  auto* titleLabel = new ThemedLabel(title, TextRole::titleLarge);
  titleLabel->setObjectName(QStringLiteral("app-bar-title"));
  titleLabel->setColourRule(
      [](const KorvaleTheme& t) { return withAlpha(t.scheme().onSurface, 0.9); });
  barLayout->addWidget(_back);
  barLayout->addWidget(titleLabel, 1);
  layout->addWidget(bar);
  _body = new QVBoxLayout;
  _body->setContentsMargins(0, 0, 0, 0);
  _body->setSpacing(0);
  layout->addLayout(_body, 1);
}

void AppPage::paintEvent(QPaintEvent*) {
  // The title bar is a translucent surface over the application's background.
  QPainter painter(this);
  const KorvaleTheme& theme = KorvaleTheme::of(this);
  const double alpha = theme.isDark() ? 0.92 : 0.88;
  painter.fillRect(QRect(0, 0, width(), 56), withAlpha(theme.scheme().surface, alpha));
  painter.fillRect(QRect(0, 56, width(), 1), theme.scheme().outlineVariant);
}

AlertDialog::AlertDialog(const QString& title, const QString& text, int width, QWidget* parent)
    : QWidget(parent), _width(width) {
  setObjectName(QStringLiteral("alert-dialog"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 20);
  layout->setSpacing(16);
  auto* titleLabel = new ThemedLabel(title, TextRole::headlineSmall);
  titleLabel->setObjectName(QStringLiteral("alert-dialog-title"));
  titleLabel->setWordWrap(true);
  layout->addWidget(titleLabel);
  _content = new QVBoxLayout;
  _content->setSpacing(12);
  if (!text.isEmpty()) {
    auto* textLabel = new ThemedLabel(text, TextRole::bodyMedium);
    textLabel->setObjectName(QStringLiteral("alert-dialog-text"));
    textLabel->setWordWrap(true);
    textLabel->setColourRule([](const KorvaleTheme& t) { return t.scheme().onSurfaceVariant; });
    _content->addWidget(textLabel);
  }
  layout->addLayout(_content);
  _actions = new QHBoxLayout;
  _actions->setSpacing(8);
  _actions->addStretch(1);
  layout->addLayout(_actions);
}

QPushButton* AlertDialog::addAction(const QString& text, const QString& objectName, bool filled,
                                    QVariant result) {
  QPushButton* button = makeButton(text, objectName, filled ? "filled" : "text");
  button->setProperty("variant", filled ? QStringLiteral("filled") : QStringLiteral("text"));
  connect(button, &QPushButton::clicked, this, [this, result] { close(result); });
  _actions->addWidget(button);
  return button;
}

void AlertDialog::close(const QVariant& result) {
  if (auto* navigator = RootNavigator::of(this)) navigator->popRouteOf(this, result);
}

QSize AlertDialog::sizeHint() const {
  return QSize(_width, layout()->heightForWidth(_width) > 0 ? layout()->heightForWidth(_width)
                                                            : layout()->sizeHint().height());
}

void AlertDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = KorvaleTheme::of(this).scheme();
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
  painter.fillPath(card, scheme.surfaceContainerHigh);
  painter.setPen(QPen(scheme.outlineVariant, 1));
  painter.drawPath(card);
}

}  // namespace korvale::app
