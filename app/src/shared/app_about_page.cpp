#include "shared/app_about_page.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "shared/brand_mark.hpp"
#include "shared/coroutines.hpp"
#include "shared/material_icon.hpp"
#include "shared/page_frame.hpp"
#include "shared/surface_card.hpp"
#include "theme/themed_label.hpp"

#ifndef KORVALE_BUILD_NUMBER
#define KORVALE_BUILD_NUMBER ""
#endif

namespace korvale::app {
namespace {
const QString kMaker = QStringLiteral("霁岚英语开发团队");
}  // namespace

QString packageVersionText(const PackageInformation& info) {
  static const QRegularExpression twelveDigits(QStringLiteral("^\\d{12}$"));
  const QString version = info.version.trimmed();
  const QString build = info.buildNumber.trimmed();
  for (const QString& candidate : {version, build}) {
    if (twelveDigits.match(candidate).hasMatch()) return candidate;
  }
  QStringList parts;
  if (!version.isEmpty()) parts << version;
  if (!build.isEmpty()) parts << build;
  return parts.join(u'+');
}

QCoro::Task<PackageInformation> readPackageInformation() {
  co_return PackageInformation{QCoreApplication::applicationName(),
                               QCoreApplication::applicationVersion(),
                               QString::fromLatin1(KORVALE_BUILD_NUMBER)};
}

AppAboutPage::AppAboutPage(InformationSource source, QWidget* parent)
    : AppPage(QStringLiteral("关于"), parent), _source(std::move(source)) {
  setObjectName(QStringLiteral("app-about-page"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 24, 0, 0);
  column->setSpacing(0);
  column->addWidget(new BrandMark(96, 22), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  auto* name = new ThemedLabel(QStringLiteral("霁岚英语"), TextRole::titleLarge);
  name->setWeight(600);
  name->setAlignment(Qt::AlignHCenter);
  column->addWidget(name);
  column->addSpacing(6);
  auto* versionRow = new QHBoxLayout;
  versionRow->setSpacing(8);
  _version = new ThemedLabel(QString(), TextRole::bodyMedium);
  _version->setObjectName(QStringLiteral("about-version"));
  _version->setColourRule([](const KorvaleTheme& t) { return t.scheme().onSurfaceVariant; });
  _retry = makeButton(QStringLiteral("重试"), QStringLiteral("about-version-retry"), "compact");
  _retry->hide();
  connect(_retry, &QPushButton::clicked, this, [this] { detach(read()); });
  versionRow->addStretch(1);
  versionRow->addWidget(_version);
  versionRow->addWidget(_retry);
  versionRow->addStretch(1);
  column->addLayout(versionRow);
  column->addSpacing(24);
  auto* card = new KorvaleSurfaceCard;
  auto* cardRow = new QHBoxLayout;
  cardRow->setSpacing(16);
  cardRow->addWidget(new MaterialIcon(QStringLiteral("business"), 24));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(new ThemedLabel(QStringLiteral("开发与维护"), TextRole::titleSmall));
  auto* maker = new ThemedLabel(kMaker, TextRole::bodyMedium);
  maker->setColourRule([](const KorvaleTheme& t) { return t.scheme().onSurfaceVariant; });
  texts->addWidget(maker);
  cardRow->addLayout(texts, 1);
  card->content()->addLayout(cardRow);
  column->addWidget(card);
  column->addSpacing(28);
  auto* wish = new ThemedLabel(
      QStringLiteral(
          "<p style=\"line-height: 160%;\">愿你的英语学习之路，一路阳光，一路霁岚！</p>"),
      TextRole::bodyMedium);
  wish->setTextFormat(Qt::RichText);
  wish->setAlignment(Qt::AlignHCenter);
  wish->setWordWrap(true);
  wish->setColourRule([](const KorvaleTheme& t) { return t.scheme().onSurfaceVariant; });
  column->addWidget(wish);
  column->addStretch(1);
  body()->addWidget(new PageFrame(content, 560));
  detach(read());
}

QString AppAboutPage::versionLine() const {
  return _version->text();
}

QCoro::Task<> AppAboutPage::read() {
  QPointer<AppAboutPage> self(this);
  _retry->hide();
  _version->setText(QStringLiteral("正在读取版本信息…"));
  std::optional<PackageInformation> info;
  try {
    info = co_await _source();
  } catch (...) {
  }
  if (!self) co_return;
  if (!info) {
    _version->setText(QStringLiteral("暂时无法读取版本信息"));
    _retry->show();
    co_return;
  }
  const QString version = packageVersionText(*info);
  _version->setText(version.isEmpty() ? QStringLiteral("版本信息不可用")
                                      : QStringLiteral("版本号 ") + version);
}

}  // namespace korvale::app
