// The shell's navigation: the four destinations with their labels and icons, the navigation rail
// of wide windows and the bottom navigation bar of narrow ones.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

namespace korvale::app {

enum class AppDestination { dictionary = 0, listening = 1, learning = 2, account = 3 };
inline constexpr int kAppDestinationCount = 4;

struct DestinationEntry {
  QString label;
  QString icon;
  QString selectedIcon;
};
const QList<DestinationEntry>& appDestinations();
QString toString(AppDestination destination);

// The icon of one entry: 24 pixels in the muted colour, or, when selected, 26 pixels painted with
// the brand gradient (object name "app-destination-gradient-" and the index).
class DestinationIcon final : public QWidget {
  Q_OBJECT
 public:
  DestinationIcon(int index, QWidget* parent = nullptr);
  void setSelected(bool selected);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int _index;
  bool _selected = false;
};

// One entry of the rail or the bar: the icon above its label, with the selection indicator.
class DestinationButton final : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Style { rail, bar };
  DestinationButton(int index, Style style, QWidget* parent = nullptr);
  void setSelected(bool selected);
  DestinationIcon* icon() const { return _icon; }
  // The holder of the icon; the account entry names it "app-settings-button" while unselected.
  QWidget* iconHolder() const { return _iconHolder; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int _index;
  Style _style;
  bool _selected = false;
  QWidget* _iconHolder;
  DestinationIcon* _icon;
  class ThemedLabel* _label;
};

class NavigationBarBase : public QWidget {
  Q_OBJECT
 public:
  void setSelectedIndex(int index);
  // The tooltip of the account entry ("账号 · " and the sync label).
  void setAccountTooltip(const QString& tooltip);
  DestinationButton* button(int index) const { return _buttons.value(index); }

 signals:
  void destinationSelected(int index);

 protected:
  NavigationBarBase(QWidget* parent) : QWidget(parent) {}
  void addButtons(DestinationButton::Style style, class QBoxLayout* layout);
  QList<DestinationButton*> _buttons;
  QString _accountTooltip;
  int _selected = 0;
};

// Wide windows: the brand mark at the top, the four entries with labels, 76 pixels wide at least.
class NavigationRail final : public NavigationBarBase {
  Q_OBJECT
 public:
  explicit NavigationRail(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Narrow windows: the entries side by side, 68 pixels high, a divider line on top.
class BottomNavigationBar final : public NavigationBarBase {
  Q_OBJECT
 public:
  explicit BottomNavigationBar(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace korvale::app
