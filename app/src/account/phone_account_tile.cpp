#include "account/phone_account_tile.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "shared/coroutines.hpp"
#include "shared/material_icon.hpp"
#include "shared/progress_indicator.hpp"
#include "shared/root_navigator.hpp"
#include "theme/themed_label.hpp"

namespace korvale::app {

PhoneAccountDialog::PhoneAccountDialog(const QString& prefilled, QWidget* parent)
    : AlertDialog(QStringLiteral("手机号账号"), QString(), 420, parent) {
  setObjectName(QStringLiteral("phone-account-dialog"));
  auto* caption = new ThemedLabel(QStringLiteral("手机号"), TextRole::bodySmall);
  content()->addWidget(caption);
  _field = new QLineEdit(prefilled);
  _field->setObjectName(QStringLiteral("phone-account-field"));
  _field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  _phoneIcon = _field->addAction(QIcon(), QLineEdit::LeadingPosition);
  content()->addWidget(_field);
  auto* helper =
      new ThemedLabel(QStringLiteral("内部使用，暂不发送短信验证码。"), TextRole::bodySmall);
  content()->addWidget(helper);
  addAction(QStringLiteral("取消"), QStringLiteral("cancel-phone-account"), false, QVariant());
  QPushButton* save =
      makeButton(QStringLiteral("保存"), QStringLiteral("save-phone-account"), "filled");
  // Saving answers the field's text as typed; Enter in the field does the same.
  connect(save, &QPushButton::clicked, this, [this] { close(_field->text()); });
  connect(_field, &QLineEdit::returnPressed, this, [this] { close(_field->text()); });
  // Typed input that would be lost: a look-up from outside opens over this dialog.
  connect(_field, &QLineEdit::textEdited, this, [this, prefilled](const QString& text) {
    setProperty("korvale.unsavedInput", text != prefilled);
  });
  layout()->itemAt(layout()->count() - 1)->layout()->addWidget(save);
  QTimer::singleShot(0, _field, [field = _field] { field->setFocus(); });
}

void PhoneAccountDialog::showEvent(QShowEvent* event) {
  // The phone icon in the colour of the theme the dialog is shown in.
  _phoneIcon->setIcon(QIcon(materialIconPixmap(
      QStringLiteral("phone"), 20, KorvaleTheme::of(this).scheme().onSurfaceVariant, 2.0)));
  AlertDialog::showEvent(event);
}

QCoro::Task<std::optional<QString>> showPhoneAccountDialog(QWidget* from, QString prefilled) {
  auto* navigator = RootNavigator::of(from);
  if (!navigator) co_return std::nullopt;
  const QVariant answer = co_await navigator->showDialog(new PhoneAccountDialog(prefilled));
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toString();
}

PhoneAccountTile::PhoneAccountTile(std::function<QCoro::Task<>(QString)> signIn,
                                   std::function<QCoro::Task<>()> signOut, QWidget* parent)
    : QWidget(parent), _signIn(std::move(signIn)), _signOut(std::move(signOut)) {
  setObjectName(QStringLiteral("settings-phone-account"));
  setMinimumHeight(72);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 12, 10);
  row->setSpacing(16);
  _icon = new MaterialIcon(QStringLiteral("phone_iphone"), 24);
  row->addWidget(_icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(new ThemedLabel(QStringLiteral("手机号账号"), TextRole::bodyLarge));
  _subtitle = new ThemedLabel(QString(), TextRole::bodyMedium);
  _subtitle->setObjectName(QStringLiteral("phone-account-subtitle"));
  _subtitle->setWordWrap(true);
  _subtitle->setColourRule([](const KorvaleTheme& t) { return t.scheme().onSurfaceVariant; });
  texts->addWidget(_subtitle);
  row->addLayout(texts, 1);
  _trailing = new QWidget;
  new QHBoxLayout(_trailing);
  _trailing->layout()->setContentsMargins(0, 0, 0, 0);
  row->addWidget(_trailing);
  setSnapshot(AccountSessionSnapshot{});
}

QString PhoneAccountTile::subtitle() const {
  return _subtitle->text();
}

void PhoneAccountTile::setSnapshot(const AccountSessionSnapshot& snapshot) {
  _snapshot = snapshot;
  // Rebuild the trailing controls for the state.
  while (QLayoutItem* item = _trailing->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto addButton = [this](const QString& text, const QString& name, bool enabled,
                          std::function<void()> action) {
    QPushButton* button = makeButton(text, name, "compact");
    button->setEnabled(enabled);
    connect(button, &QPushButton::clicked, this, [action] { action(); });
    _trailing->layout()->addWidget(button);
  };
  auto edit = [this] { detach(editPhone()); };
  switch (snapshot.status) {
    case AccountSessionStatus::signedOut:
      _subtitle->setText(QStringLiteral("填写手机号生成霁岚用户 ID"));
      addButton(QStringLiteral("填写"), QStringLiteral("phone-account-fill"), true, edit);
      _tappable = true;
      break;
    case AccountSessionStatus::signingIn:
      _subtitle->setText(QStringLiteral("正在保存手机号账号"));
      _trailing->layout()->addWidget(new CircularProgressIndicator(20, 2));
      _tappable = false;
      break;
    case AccountSessionStatus::signedIn: {
      const auto& profile = snapshot.session->profile;
      const QString name =
          profile.displayName.isEmpty() ? QStringLiteral("已登录") : profile.displayName;
      _subtitle->setText(name + QStringLiteral(" · 用户 ID ") + profile.userId);
      addButton(QStringLiteral("退出"), QStringLiteral("phone-account-sign-out"), true,
                [this] { detach(_signOut()); });
      addButton(QStringLiteral("更换"), QStringLiteral("phone-account-change"), true, edit);
      _tappable = true;
      break;
    }
    case AccountSessionStatus::unavailable:
      _subtitle->setText(snapshot.message.value_or(QStringLiteral("手机号账号暂不可用")));
      addButton(QStringLiteral("填写"), QStringLiteral("phone-account-fill"), false, edit);
      _tappable = false;
      break;
    case AccountSessionStatus::error:
      _subtitle->setText(snapshot.message.value_or(QStringLiteral("手机号账号保存失败")));
      addButton(QStringLiteral("重填"), QStringLiteral("phone-account-refill"), true, edit);
      _tappable = true;
      break;
  }
  // A row that cannot be tapped shows its icon in the outline colour.
  _icon->setColour(_tappable ? std::nullopt
                             : std::optional(KorvaleTheme::of(this).scheme().outline));
  setCursor(_tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PhoneAccountTile::mousePressEvent(QMouseEvent*) {
  if (_tappable) detach(editPhone());
}

QCoro::Task<> PhoneAccountTile::editPhone() {
  QPointer<PhoneAccountTile> self(this);
  QString prefilled;
  if (_snapshot.session && _snapshot.session->profile.phoneNumber) {
    prefilled = *_snapshot.session->profile.phoneNumber;
  }
  const auto number = co_await showPhoneAccountDialog(this, prefilled);
  if (!number || !self) co_return;
  co_await _signIn(*number);
}

}  // namespace korvale::app
