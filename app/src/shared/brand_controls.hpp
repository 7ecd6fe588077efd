// The application's own controls that give its screens one look: the raised pressable button,
// the brand drop-down (and its form-field form), the segmented control, the compact switch and
// switch row, the filter chip, the status pill and the section heading.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace korvale::app {

class ThemedLabel;

// A large action button with a 3-D press: a face over a 4-pixel lip that disappears while the
// button is held. Uses the brand gradients with the brand colour pair, plain colours otherwise.
class DuoPressableButton final : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr QRgb kBrandFace = 0xFF5B6CF5;
  static constexpr QRgb kBrandDepth = 0xFF4653D8;

  DuoPressableButton(const QString& label, const QString& icon, QWidget* parent = nullptr);
  void setColours(QColor face, QColor depth);
  void setButtonHeight(int height);
  void setMaximumButtonWidth(int width);
  // Runs the action when the pointer goes down instead of when the tap completes.
  void setPressOnPointerDown(bool value) { _pressOnPointerDown = value; }
  bool isPressedDown() const { return _pressed; }
  // The lip under the face: 4 pixels at rest, 0 while pressed or disabled.
  int lipHeight() const { return isEnabled() && !_pressed ? 4 : 0; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QString _label;
  QString _icon;
  QColor _face = QColor::fromRgba(kBrandFace);
  QColor _depth = QColor::fromRgba(kBrandDepth);
  int _height = 52;
  int _maximumWidth = 420;
  bool _pressOnPointerDown = false;
  bool _pressed = false;
};

struct BrandDropdownItem {
  QVariant value;
  QString text;
  QString key;
};

// The menu's width for a button `width` wide on a screen `screenWidth` wide, and its greatest
// height.
int brandDropdownMenuWidth(double width, int screenWidth);
int brandDropdownMenuMaximumHeight(int screenHeight);

class BrandDropdownButton final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit BrandDropdownButton(QList<BrandDropdownItem> items, QWidget* parent = nullptr);

  // None leaves the button inactive.
  void setOnChanged(std::function<void(QVariant)> onChanged);
  void setValue(const QVariant& value);
  QVariant value() const { return _value; }
  // The width the menu is sized from (the button's own width when none).
  void setMenuWidth(std::optional<double> width) { _menuWidth = width; }
  const QList<BrandDropdownItem>& items() const { return _items; }
  // Chooses an item as the menu would.
  void choose(const QVariant& value);

  QSize sizeHint() const override { return {224, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void openMenu();

  QList<BrandDropdownItem> _items;
  QVariant _value;
  std::function<void(QVariant)> _onChanged;
  std::optional<double> _menuWidth;
};

// The drop-down as a form field: it keeps the chosen value, shows its label and error like a text
// field, and takes a new initial value from its owner without calling back.
class BrandDropdownFormField final : public QWidget {
  Q_OBJECT
 public:
  BrandDropdownFormField(QVariant initialValue, QList<BrandDropdownItem> items,
                         std::function<void(QVariant)> onChanged, QString label = {},
                         QWidget* parent = nullptr);

  QVariant value() const { return _value; }
  bool isActive() const { return _onChanged && !_items.isEmpty(); }
  // The owner rebuilt the field with `initialValue`: a different value replaces the current one.
  void setInitialValue(const QVariant& initialValue);
  void setErrorText(const std::optional<QString>& error);
  void didChange(const QVariant& value);
  BrandDropdownButton* button() const { return _button; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QVariant _initialValue;
  QVariant _value;
  QList<BrandDropdownItem> _items;
  std::function<void(QVariant)> _onChanged;
  BrandDropdownButton* _button;
  QLabel* _error;
};

struct BrandSegmentOption {
  QVariant value;
  QString label;
  QString key;
  QString icon;
};

class BrandSegmentedControl final : public QWidget {
  Q_OBJECT
 public:
  BrandSegmentedControl(QList<BrandSegmentOption> segments, QVariant selected,
                        QString semanticLabel, QWidget* parent = nullptr);
  void setOnChanged(std::function<void(QVariant)> onChanged);
  void setSelected(const QVariant& selected);
  QVariant selected() const { return _selected; }

 private:
  void rebuild();
  QList<BrandSegmentOption> _segments;
  QVariant _selected;
  std::function<void(QVariant)> _onChanged;
  QList<QAbstractButton*> _buttons;
};

// The platform switch at 82 % of its size; inactive without a change callback.
class BrandSwitch final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit BrandSwitch(bool value, QWidget* parent = nullptr);
  void setOnChanged(std::function<void(bool)> onChanged);
  bool value() const { return isChecked(); }
  QSize sizeHint() const override { return {int(52 * 0.82), 48}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::function<void(bool)> _onChanged;
};

// A row with an icon, a title, a subtitle and a switch; tapping the row calls back with the
// negated value.
class BrandSwitchListTile final : public QAbstractButton {
  Q_OBJECT
 public:
  BrandSwitchListTile(bool value, QString title, QString subtitle, QString icon,
                      QWidget* parent = nullptr);
  void setOnChanged(std::function<void(bool)> onChanged);
  bool value() const { return _value; }
  void setValue(bool value);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _value;
  std::function<void(bool)> _onChanged;
  BrandSwitch* _switch;
};

// A compact choice chip; any tap calls back, the owner decides the selection.
class KorvaleFilterChip final : public QAbstractButton {
  Q_OBJECT
 public:
  KorvaleFilterChip(QString label, bool selected, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return _selected; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _label;
  bool _selected;
};

// A rounded pill in a colour at 11 % with its icon and label in that colour.
class StatusPill final : public QWidget {
  Q_OBJECT
 public:
  StatusPill(QString label, QString icon, std::optional<QColor> colour = std::nullopt,
             QWidget* parent = nullptr);
  QColor colour() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _label;
  QString _icon;
  std::optional<QColor> _colour;
};

// A section heading: the title over a muted subtitle.
class SectionHeader final : public QWidget {
  Q_OBJECT
 public:
  SectionHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

}  // namespace korvale::app
