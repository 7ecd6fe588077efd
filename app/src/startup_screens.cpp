#include "startup_screens.hpp"

#include <QVBoxLayout>

#include "shared/gradient_background.hpp"
#include "shared/material_icon.hpp"
#include "shared/progress_indicator.hpp"
#include "theme/korvale_theme.hpp"
#include "theme/system_theme.hpp"
#include "theme/themed_label.hpp"

namespace korvale::app {
namespace {

const char* const kLoadingText = "霁岚英语正在启动";
const char* const kSlowLoadingText = "正在准备本地学习空间，请稍候";

// Puts the screen's own theme on it and fills it with the background gradient.
QVBoxLayout* prepareScreen(QWidget* screen, StartupAppearance appearance) {
  const bool dark = appearance == StartupAppearance::dark ||
                    (appearance == StartupAppearance::system && systemPrefersDark());
  ThemeScope::install(screen, dark ? KorvaleTheme::dark() : KorvaleTheme::light());
  auto* outer = new QVBoxLayout(screen);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* background = new KorvaleGradientBackground(screen);
  outer->addWidget(background);
  auto* layout = new QVBoxLayout(background);
  layout->setContentsMargins(24, 24, 24, 24);
  return layout;
}

// The layout of both failure screens: icon, title and text in a centred column at most 480 wide.
void buildFailure(QWidget* screen, StartupAppearance appearance, const QString& icon,
                  const QString& title, const QString& text) {
  QVBoxLayout* layout = prepareScreen(screen, appearance);
  auto* column = new QWidget;
  column->setMaximumWidth(480);
  auto* inner = new QVBoxLayout(column);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(0);
  auto* iconWidget = new MaterialIcon(icon, 52);
  iconWidget->setObjectName(QStringLiteral("startup-failure-icon"));
  inner->addWidget(iconWidget, 0, Qt::AlignHCenter);
  inner->addSpacing(18);
  auto* titleLabel = new ThemedLabel(title, TextRole::titleLarge);
  titleLabel->setObjectName(QStringLiteral("startup-failure-title"));
  titleLabel->setPixelSize(20);
  titleLabel->setWeight(600);
  titleLabel->setAlignment(Qt::AlignHCenter);
  titleLabel->setWordWrap(true);
  inner->addWidget(titleLabel);
  inner->addSpacing(10);
  auto* textLabel = new ThemedLabel(text, TextRole::bodyMedium);
  textLabel->setObjectName(QStringLiteral("startup-failure-text"));
  textLabel->setAlignment(Qt::AlignHCenter);
  textLabel->setWordWrap(true);
  textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  inner->addWidget(textLabel);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(column, 1000);
  row->addStretch(1);
  layout->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(1);
}

}  // namespace

StartupLoadingScreen::StartupLoadingScreen(bool slowStart, StartupAppearance appearance,
                                           QWidget* parent)
    : QWidget(parent), _slowStart(slowStart) {
  setObjectName(QStringLiteral("startup-loading-screen"));
  QVBoxLayout* layout = prepareScreen(this, appearance);
  auto* indicator = new CircularProgressIndicator(42, 3);
  indicator->setObjectName(QStringLiteral("startup-loading-indicator"));
  _text = new ThemedLabel(QString(), TextRole::bodyLarge);
  _text->setObjectName(QStringLiteral("startup-loading-text"));
  _text->setAlignment(Qt::AlignHCenter);
  layout->addStretch(1);
  layout->addWidget(indicator, 0, Qt::AlignHCenter);
  layout->addSpacing(18);
  layout->addWidget(_text, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  setSlowStart(slowStart);
}

void StartupLoadingScreen::setSlowStart(bool slowStart) {
  _slowStart = slowStart;
  _text->setText(QString::fromUtf8(slowStart ? kSlowLoadingText : kLoadingText));
}

QString StartupLoadingScreen::text() const {
  return _text->text();
}

StartupFailureScreen::StartupFailureScreen(const QString& errorText, StartupAppearance appearance,
                                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("startup-failure-screen"));
  buildFailure(this, appearance, QStringLiteral("error_outline"),
               QStringLiteral("启动本地学习空间失败"),
               QStringLiteral("霁岚英语无法打开本地数据库或原生学习引擎。\n") + errorText);
}

StorageProtectionFailureScreen::StorageProtectionFailureScreen(StartupAppearance appearance,
                                                               QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("storage-protection-failure-screen"));
  buildFailure(this, appearance, QStringLiteral("phonelink_lock"),
               QStringLiteral("本地学习空间未安全就绪"),
               QStringLiteral("霁岚英语已停止打开数据库和学习资源。请重启设备后再试；"
                              "问题持续时，请使用新版本重新安装。"));
}

}  // namespace korvale::app
