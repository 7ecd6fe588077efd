// The application's root navigator: a stack of routes inside the main window. A page route fills
// the window; a dialog route lies over the route below it on a dimmed backdrop. Pushing answers a
// future that completes with the value the route is popped with (an empty value when the route
// is left another way). It also shows the transient messages at the bottom of the window.
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <vector>

#include "shared/completer.hpp"

class QLabel;

namespace korvale::app {

class RootNavigator final : public QWidget {
  Q_OBJECT
 public:
  explicit RootNavigator(QWidget* parent = nullptr);
  ~RootNavigator() override;

  // Sets the first route (the home screen); the navigator owns it.
  void setHome(QWidget* home);
  QWidget* home() const;

  // Pushes a page; completes with the value it is popped with.
  Future<QVariant> push(QWidget* page);
  // Shows a dialog over the current route; a tap outside closes it with an empty value when
  // `dismissible`.
  Future<QVariant> showDialog(QWidget* dialog, bool dismissible = true);

  bool canPop() const { return _routes.size() > 1; }
  // Pops the top route with `result`; false when only the home route is left.
  bool pop(const QVariant& result = {});
  // Pops the route that holds `widget` (and everything above it).
  bool popRouteOf(QWidget* widget, const QVariant& result = {});
  void popToFirst();
  int routeCount() const { return int(_routes.size()); }
  QWidget* topRoute() const;

  // Hides the message shown now and shows `text` at the bottom for `durationMs`.
  void showMessage(const QString& text, int durationMs = 4000);
  QString currentMessage() const;

  // The navigator of the window `widget` lies in, if any.
  static RootNavigator* of(const QWidget* widget);

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Route {
    QPointer<QWidget> widget;  // the page, or the dialog's backdrop
    QWidget* content;          // what was pushed
    bool dialog;
    bool dismissible;
    Completer<QVariant> completer;
  };
  Future<QVariant> pushRoute(QWidget* widget, QWidget* content, bool dialog, bool dismissible);
  void layoutRoutes();
  void updateVisibility();
  void popTop(const QVariant& result);

  std::vector<Route> _routes;
  QLabel* _message = nullptr;
  QTimer* _messageTimer = nullptr;
};

}  // namespace korvale::app
