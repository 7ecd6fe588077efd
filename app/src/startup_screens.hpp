// The root views shown before the application object exists: the loading screen (with its
// slow-start text), the start-up failure screen and the storage-protection failure screen. Each
// is complete on its own, with the light or dark theme chosen by the system's appearance.
#pragma once

#include <QWidget>

namespace korvale::app {

class ThemedLabel;

enum class StartupAppearance { system, light, dark };

class StartupLoadingScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit StartupLoadingScreen(bool slowStart = false,
                                StartupAppearance appearance = StartupAppearance::system,
                                QWidget* parent = nullptr);

  void setSlowStart(bool slowStart);
  bool slowStart() const { return _slowStart; }
  QString text() const;

 private:
  bool _slowStart;
  ThemedLabel* _text;
};

// The failure screen: "启动本地学习空间失败" over the explanation, a line break and the error.
class StartupFailureScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit StartupFailureScreen(const QString& errorText,
                                StartupAppearance appearance = StartupAppearance::system,
                                QWidget* parent = nullptr);
};

class StorageProtectionFailureScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit StorageProtectionFailureScreen(StartupAppearance appearance = StartupAppearance::system,
                                          QWidget* parent = nullptr);
};

}  // namespace korvale::app
