#include "shared/root_navigator.hpp"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "theme/korvale_theme.hpp"

namespace korvale::app {
namespace {

// The dimmed backdrop of a dialog route, with the dialog centred on it.
class DialogBackdrop final : public QWidget {
 public:
  DialogBackdrop(QWidget* dialog, QWidget* parent) : QWidget(parent), _dialog(dialog) {
    setObjectName(QStringLiteral("dialog-backdrop"));
    dialog->setParent(this);
  }
  QWidget* dialog() const { return _dialog; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 96));
  }
  void resizeEvent(QResizeEvent*) override {
    const QSize hint = _dialog->sizeHint().boundedTo(size() - QSize(48, 48));
    const QSize size = hint.expandedTo(_dialog->minimumSizeHint().boundedTo(this->size()));
    _dialog->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  }

 private:
  QWidget* _dialog;
};

}  // namespace

RootNavigator::RootNavigator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("root-navigator"));
  _message = new QLabel(this);
  _message->setObjectName(QStringLiteral("transient-message"));
  _message->setWordWrap(true);
  _message->setAlignment(Qt::AlignCenter);
  _message->hide();
  _messageTimer = new QTimer(this);
  _messageTimer->setSingleShot(true);
  connect(_messageTimer, &QTimer::timeout, _message, &QWidget::hide);
}

RootNavigator::~RootNavigator() {
  // Whoever still waits for a route learns that it is gone.
  for (auto& route : _routes) route.completer.complete(QVariant());
}

void RootNavigator::setHome(QWidget* home) {
  if (!_routes.empty()) {
    if (_routes.front().widget) _routes.front().widget->deleteLater();
    _routes.front().widget = home;
    _routes.front().content = home;
    home->setParent(this);
  } else {
    _routes.push_back(Route{home, home, false, false, Completer<QVariant>()});
    home->setParent(this);
  }
  layoutRoutes();
  updateVisibility();
}

QWidget* RootNavigator::home() const {
  return _routes.empty() ? nullptr : _routes.front().content;
}

QWidget* RootNavigator::topRoute() const {
  return _routes.empty() ? nullptr : _routes.back().content;
}

Future<QVariant> RootNavigator::push(QWidget* page) {
  return pushRoute(page, page, false, false);
}

Future<QVariant> RootNavigator::showDialog(QWidget* dialog, bool dismissible) {
  auto* backdrop = new DialogBackdrop(dialog, this);
  backdrop->installEventFilter(this);
  return pushRoute(backdrop, dialog, true, dismissible);
}

Future<QVariant> RootNavigator::pushRoute(QWidget* widget, QWidget* content, bool dialog,
                                          bool dismissible) {
  widget->setParent(this);
  _routes.push_back(Route{widget, content, dialog, dismissible, Completer<QVariant>()});
  Future<QVariant> future = _routes.back().completer.future();
  layoutRoutes();
  updateVisibility();
  content->setFocus();
  return future;
}

bool RootNavigator::pop(const QVariant& result) {
  if (!canPop()) return false;
  popTop(result);
  return true;
}

bool RootNavigator::popRouteOf(QWidget* widget, const QVariant& result) {
  for (size_t i = 1; i < _routes.size(); ++i) {
    QWidget* routeWidget = _routes[i].widget;
    if (routeWidget && (routeWidget == widget || routeWidget->isAncestorOf(widget))) {
      while (_routes.size() > i + 1) popTop(QVariant());
      popTop(result);
      return true;
    }
  }
  return false;
}

void RootNavigator::popToFirst() {
  while (canPop()) popTop(QVariant());
}

void RootNavigator::popTop(const QVariant& result) {
  Route route = std::move(_routes.back());
  _routes.pop_back();
  if (route.widget) {
    route.widget->hide();
    route.widget->deleteLater();
  }
  updateVisibility();
  route.completer.complete(result);
}

void RootNavigator::showMessage(const QString& text, int durationMs) {
  const auto& scheme = KorvaleTheme::of(this).scheme();
  _message->setStyleSheet(
      QStringLiteral(
          "QLabel { background: %1; color: %2; border-radius: 10px; padding: 12px 18px; }")
          .arg(scheme.inverseSurface.name(), scheme.onInverseSurface.name()));
  _message->setText(text);
  _message->show();
  _message->raise();
  layoutRoutes();
  _messageTimer->start(durationMs);
}

QString RootNavigator::currentMessage() const {
  return _message->isVisible() ? _message->text() : QString();
}

RootNavigator* RootNavigator::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<RootNavigator*>(const_cast<QWidget*>(w))) return navigator;
    if (auto* found = w->findChild<RootNavigator*>(QString(), Qt::FindDirectChildrenOnly)) {
      return found;
    }
  }
  return nullptr;
}

void RootNavigator::resizeEvent(QResizeEvent*) {
  layoutRoutes();
}

bool RootNavigator::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && !_routes.empty() && _routes.back().dialog &&
      watched == _routes.back().widget && _routes.back().dismissible) {
    auto* backdrop = static_cast<DialogBackdrop*>(_routes.back().widget.data());
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!backdrop->dialog()->geometry().contains(mouse->position().toPoint())) {
      popTop(QVariant());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void RootNavigator::layoutRoutes() {
  for (auto& route : _routes) {
    if (route.widget) route.widget->setGeometry(rect());
  }
  if (_message->isVisible()) {
    const int width = std::min(560, this->width() - 32);
    _message->setFixedWidth(width);
    _message->adjustSize();
    _message->move((this->width() - width) / 2, height() - _message->height() - 24);
  }
}

void RootNavigator::updateVisibility() {
  // The top page and the dialogs above it are shown; everything below that page is hidden.
  size_t topPage = 0;
  for (size_t i = 0; i < _routes.size(); ++i) {
    if (!_routes[i].dialog) topPage = i;
  }
  for (size_t i = 0; i < _routes.size(); ++i) {
    if (!_routes[i].widget) continue;
    const bool visible = i >= topPage;
    _routes[i].widget->setVisible(visible);
    if (visible) _routes[i].widget->raise();
  }
  _message->raise();
}

}  // namespace korvale::app
