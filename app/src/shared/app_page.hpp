// The frames every pushed screen and every dialog shares: a page with a title bar and a back
// button, and an alert dialog card with a title, content and actions. Leaving a page with its
// back button, or a dialog with a tap outside, answers an empty value.
#pragma once

#include <QVariant>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace korvale::app {

class ThemedLabel;

class AppPage : public QWidget {
  Q_OBJECT
 public:
  explicit AppPage(const QString& title, QWidget* parent = nullptr);

  // The area under the title bar.
  QVBoxLayout* body() const { return _body; }
  QAbstractButton* backButton() const { return _back; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVBoxLayout* _body;
  QAbstractButton* _back;
};

class AlertDialog : public QWidget {
  Q_OBJECT
 public:
  AlertDialog(const QString& title, const QString& text = QString(), int width = 420,
              QWidget* parent = nullptr);

  // Content between the title and the actions.
  QVBoxLayout* content() const { return _content; }
  // An action button that closes the dialog with `result`; filled or a text button.
  QPushButton* addAction(const QString& text, const QString& objectName, bool filled,
                         QVariant result);
  // Closes the dialog with `result`.
  void close(const QVariant& result);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int _width;
  QVBoxLayout* _content;
  QBoxLayout* _actions;
};

// A text button, a filled button or an outlined button in the theme's style.
QPushButton* makeButton(const QString& text, const QString& objectName,
                        const char* variant = "text", QWidget* parent = nullptr);

}  // namespace korvale::app
