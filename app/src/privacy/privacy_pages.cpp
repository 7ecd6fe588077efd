#include "privacy/privacy_pages.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "privacy/privacy_documents.hpp"
#include "shared/brand_mark.hpp"
#include "shared/coroutines.hpp"
#include "shared/material_icon.hpp"
#include "shared/root_navigator.hpp"
#include "shared/surface_card.hpp"
#include "shared/url_launcher.hpp"
#include "theme/themed_label.hpp"

namespace korvale::app {
namespace {

const QString kPrivacyPolicyTitle = QStringLiteral("隐私政策");
const QString kUserAgreementTitle = QStringLiteral("用户协议");

// An icon in the primary colour, a semi-bold title and a text.
QWidget* privacyFact(const QString& icon, const QString& title, const QString& text) {
  auto* fact = new QWidget;
  auto* row = new QHBoxLayout(fact);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  auto* iconWidget = new MaterialIcon(icon, 24);
  row->addWidget(iconWidget, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* titleLabel = new ThemedLabel(title, TextRole::titleSmall);
  titleLabel->setWeight(600);
  auto* textLabel = new ThemedLabel(text, TextRole::bodyMedium);
  textLabel->setWordWrap(true);
  textLabel->setColourRule([](const KorvaleTheme& t) { return t.scheme().onSurfaceVariant; });
  column->addWidget(titleLabel);
  column->addWidget(textLabel);
  row->addLayout(column, 1);
  return fact;
}

// A scrollable area whose content is centred and at most `maximumWidth` wide.
QScrollArea* centredScroll(QWidget* content, int maximumWidth, QMargins margins) {
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(margins);
  content->setMaximumWidth(maximumWidth);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addStretch(1);
  row->addWidget(content, 1000);
  row->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(holder);
  return scroll;
}

// A list row: a leading icon, a title and a trailing arrow; the whole row is one button.
QPushButton* documentRow(const QString& icon, const QString& title, const QString& objectName) {
  auto* row = new QPushButton;
  row->setObjectName(objectName);
  row->setCursor(Qt::PointingHandCursor);
  row->setStyleSheet(
      QStringLiteral("QPushButton { text-align: left; padding: 0px 8px;"
                     " min-height: 56px; border-radius: 12px; }"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->setSpacing(16);
  auto* leading = new MaterialIcon(icon, 24);
  leading->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* label = new ThemedLabel(title, TextRole::bodyLarge);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* arrow = new MaterialIcon(QStringLiteral("chevron_right"), 24);
  arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(leading);
  layout->addWidget(label, 1);
  layout->addWidget(arrow);
  return row;
}

}  // namespace

QCoro::Task<> openPrivacyDocument(QWidget* from, QString title, std::optional<QString> link,
                                  UrlLauncher* launcher) {
  QPointer<QWidget> page(from);
  if (link) {
    bool opened = false;
    if (launcher) opened = co_await launcher->launch(*link);
    if (!opened && page) {
      if (auto* navigator = RootNavigator::of(page)) {
        navigator->showMessage(title + QStringLiteral("暂时无法打开，请检查网络后重试"));
      }
    }
    co_return;
  }
  if (!page) co_return;
  if (auto* navigator = RootNavigator::of(page)) {
    co_await navigator->push(new BundledPrivacyDocumentPage(title));
  }
}

PrivacyConsentPage::PrivacyConsentPage(PrivacyDocumentLinks links, UrlLauncher* launcher,
                                       std::function<void()> accept, std::function<void()> decline,
                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("privacy-consent-page"));
  auto* card = new KorvaleSurfaceCard;
  card->setPadding(QMargins(28, 28, 28, 24));
  QVBoxLayout* column = card->content();
  column->setSpacing(0);

  auto* brand = new QHBoxLayout;
  brand->setSpacing(14);
  brand->addWidget(new BrandMark(48, 14));
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* name = new ThemedLabel(QStringLiteral("霁岚英语"), TextRole::titleLarge);
  name->setWeight(600);
  auto* latin = new ThemedLabel(QStringLiteral("Korvale Darurid"), TextRole::bodySmall);
  names->addStretch(1);
  names->addWidget(name);
  names->addWidget(latin);
  names->addStretch(1);
  brand->addLayout(names, 1);
  column->addLayout(brand);
  column->addSpacing(24);

  auto* heading = new ThemedLabel(QStringLiteral("欢迎使用霁岚英语"), TextRole::headlineSmall);
  heading->setWeight(600);
  column->addWidget(heading);
  column->addSpacing(10);
  auto* intro = new ThemedLabel(
      QStringLiteral(
          "在开始使用前，请阅读并同意隐私政策和用户协议。核心查词、收藏、学习、听力与口语"
          "数据保存在本机；只有在你主动配置坚果云同步后，加密数据才会上传到你的坚果云。"),
      TextRole::bodyMedium);
  intro->setWordWrap(true);
  intro->setColourRule([](const KorvaleTheme& t) { return t.scheme().onSurfaceVariant; });
  column->addWidget(intro);
  column->addSpacing(22);

  column->addWidget(
      privacyFact(QStringLiteral("storage"), QStringLiteral("本机优先"),
                  QStringLiteral("词典、学习资源、收藏、复习进度和录音默认保存在设备本地。")));
  column->addSpacing(16);
  column->addWidget(
      privacyFact(QStringLiteral("lock"), QStringLiteral("端到端加密同步"),
                  QStringLiteral("网盘仅保存密文；恢复码由你保管，网盘凭据保存在当前设备。")));
  column->addSpacing(16);
  column->addWidget(
      privacyFact(QStringLiteral("mic"), QStringLiteral("按需授权"),
                  QStringLiteral("麦克风、文件等权限仅在你使用录音或导入功能时申请。")));
  column->addSpacing(18);

  auto* documents = new QHBoxLayout;
  documents->setSpacing(4);
  auto* policy = makeButton(QStringLiteral("《隐私政策》"), QStringLiteral("open-privacy-policy"));
  auto* agreement =
      makeButton(QStringLiteral("《用户协议》"), QStringLiteral("open-user-agreement"));
  policy->setProperty("variant", QStringLiteral("compact"));
  agreement->setProperty("variant", QStringLiteral("compact"));
  connect(policy, &QPushButton::clicked, this, [this, links, launcher] {
    detach(openPrivacyDocument(this, kPrivacyPolicyTitle, links.privacyPolicy, launcher));
  });
  connect(agreement, &QPushButton::clicked, this, [this, links, launcher] {
    detach(openPrivacyDocument(this, kUserAgreementTitle, links.userAgreement, launcher));
  });
  documents->addWidget(policy);
  documents->addWidget(agreement);
  documents->addStretch(1);
  column->addLayout(documents);

  _error = new ThemedLabel(QString(), TextRole::bodyMedium);
  _error->setObjectName(QStringLiteral("privacy-consent-error"));
  _error->setWordWrap(true);
  _error->setColourRule([](const KorvaleTheme& t) { return t.scheme().error; });
  _error->hide();
  column->addSpacing(10);
  column->addWidget(_error);
  column->addSpacing(14);

  auto* acceptButton = makeButton(QStringLiteral("同意并开始使用"),
                                  QStringLiteral("accept-privacy-consent"), "filled");
  connect(acceptButton, &QPushButton::clicked, this, [accept] { accept(); });
  column->addWidget(acceptButton);
  column->addSpacing(6);
  auto* declineButton =
      makeButton(QStringLiteral("不同意并退出"), QStringLiteral("decline-privacy-consent"));
  connect(declineButton, &QPushButton::clicked, this, [decline] { decline(); });
  column->addWidget(declineButton);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* centring = new QWidget;
  auto* vertical = new QVBoxLayout(centring);
  vertical->setContentsMargins(0, 0, 0, 0);
  vertical->addStretch(1);
  vertical->addWidget(card);
  vertical->addStretch(1);
  layout->addWidget(centredScroll(centring, 660, QMargins(20, 24, 20, 24)));
}

void PrivacyConsentPage::setErrorText(const std::optional<QString>& text) {
  _error->setText(text.value_or(QString()));
  _error->setVisible(text.has_value());
}

PrivacyCenterPage::PrivacyCenterPage(PrivacyDocumentLinks links, UrlLauncher* launcher,
                                     QWidget* parent)
    : AppPage(QStringLiteral("隐私与数据"), parent) {
  setObjectName(QStringLiteral("privacy-center-page"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* card = new KorvaleSurfaceCard;
  card->content()->addWidget(privacyFact(
      QStringLiteral("shield"), QStringLiteral("当前隐私设置"),
      QStringLiteral("已同意当前版本隐私政策。云同步仍需单独连接网盘并创建或恢复工作区。")));
  column->addWidget(card);
  auto* documents = new KorvaleSurfaceCard;
  documents->setPadding(QMargins(4, 4, 4, 4));
  auto* policy = documentRow(QStringLiteral("policy"), kPrivacyPolicyTitle,
                             QStringLiteral("privacy-center-policy"));
  auto* agreement = documentRow(QStringLiteral("description"), kUserAgreementTitle,
                                QStringLiteral("privacy-center-agreement"));
  connect(policy, &QPushButton::clicked, this, [this, links, launcher] {
    detach(openPrivacyDocument(this, kPrivacyPolicyTitle, links.privacyPolicy, launcher));
  });
  connect(agreement, &QPushButton::clicked, this, [this, links, launcher] {
    detach(openPrivacyDocument(this, kUserAgreementTitle, links.userAgreement, launcher));
  });
  documents->content()->setSpacing(0);
  documents->content()->addWidget(policy);
  documents->content()->addWidget(agreement);
  column->addWidget(documents);
  column->addSpacing(20);
  // The icon and the label inside the button follow the theme of the window.
  auto* withdraw = makeButton(QString(), QStringLiteral("withdraw-privacy-consent"), "outlined");
  auto* withdrawContent = new QHBoxLayout(withdraw);
  withdrawContent->setSpacing(8);
  auto* cloudOff = new MaterialIcon(QStringLiteral("cloud_off"), 20);
  auto* withdrawLabel =
      new ThemedLabel(QStringLiteral("撤回同意并停用联网功能"), TextRole::labelLarge);
  withdrawLabel->setPixelSize(16);
  withdrawLabel->setWeight(700);
  for (QWidget* part : {static_cast<QWidget*>(cloudOff), static_cast<QWidget*>(withdrawLabel)}) {
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  withdrawContent->addStretch(1);
  withdrawContent->addWidget(cloudOff);
  withdrawContent->addWidget(withdrawLabel);
  withdrawContent->addStretch(1);
  connect(withdraw, &QPushButton::clicked, this, [this] { detach(confirmWithdrawal()); });
  column->addWidget(withdraw);
  column->addStretch(1);
  body()->addWidget(centredScroll(content, 720, QMargins(20, 16, 20, 32)));
}

QCoro::Task<> PrivacyCenterPage::confirmWithdrawal() {
  QPointer<PrivacyCenterPage> self(this);
  auto* navigator = RootNavigator::of(this);
  if (!navigator) co_return;
  auto* dialog = new AlertDialog(
      QStringLiteral("撤回隐私同意？"),
      QStringLiteral("应用将立即关闭同步中心并停止后续联网操作。再次使用时需要重新阅读并同意。"));
  dialog->addAction(QStringLiteral("取消"), QStringLiteral("cancel-withdraw-privacy-consent"),
                    false, false);
  dialog->addAction(QStringLiteral("确认撤回"), QStringLiteral("confirm-withdraw-privacy-consent"),
                    true, true);
  const QVariant answer = co_await navigator->showDialog(dialog);
  if (answer.toBool() && self) {
    if (auto* nav = RootNavigator::of(self)) nav->popRouteOf(self, true);
  }
}

BundledPrivacyDocumentPage::BundledPrivacyDocumentPage(const QString& title, QWidget* parent)
    : AppPage(title, parent) {
  setObjectName(QStringLiteral("bundled-privacy-document"));
  const QStringList& paragraphs =
      title == kPrivacyPolicyTitle ? privacyPolicyParagraphs() : userAgreementParagraphs();
  QString html;
  for (const QString& paragraph : paragraphs) {
    html += QStringLiteral("<p style=\"line-height: 170%; margin: 0 0 14px 0;\">") +
            paragraph.toHtmlEscaped() + QStringLiteral("</p>");
  }
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* text = new ThemedLabel(html, TextRole::bodyMedium);
  text->setObjectName(QStringLiteral("bundled-privacy-document-text"));
  text->setTextFormat(Qt::RichText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(text);
  column->addSpacing(16);
  auto* note = new ThemedLabel(QStringLiteral("此文档随 Windows 安装包提供，无需联网。"),
                               TextRole::bodySmall);
  column->addWidget(note);
  column->addStretch(1);
  body()->addWidget(centredScroll(content, 720, QMargins(20, 16, 20, 32)));
}

}  // namespace korvale::app
