// The phone account on the settings page: a row whose subtitle and actions follow the account
// state, and the dialog in which the number is typed.
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <functional>
#include <optional>

#include "account/account_session.hpp"
#include "shared/app_page.hpp"
#include "shared/completer.hpp"

class QLineEdit;

namespace korvale::app {

class MaterialIcon;
class ThemedLabel;

// The dialog "手机号账号": a phone-number field (object name "phone-account-field"), "取消" and
// "保存" ("save-phone-account"). Answers the text as typed, or nothing when cancelled.
class PhoneAccountDialog final : public AlertDialog {
  Q_OBJECT
 public:
  explicit PhoneAccountDialog(const QString& prefilled, QWidget* parent = nullptr);
  QLineEdit* field() const { return _field; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* _field;
  QAction* _phoneIcon;
};

// Shows the dialog over the window of `from`; completes with the typed text or nothing.
QCoro::Task<std::optional<QString>> showPhoneAccountDialog(QWidget* from, QString prefilled);

class PhoneAccountTile final : public QWidget {
  Q_OBJECT
 public:
  PhoneAccountTile(std::function<QCoro::Task<>(QString)> signIn,
                   std::function<QCoro::Task<>()> signOut, QWidget* parent = nullptr);

  void setSnapshot(const AccountSessionSnapshot& snapshot);
  QString subtitle() const;
  // Opens the phone dialog prefilled with the session's number and signs in with the answer.
  QCoro::Task<> editPhone();

 protected:
  void mousePressEvent(QMouseEvent*) override;

 private:
  std::function<QCoro::Task<>(QString)> _signIn;
  std::function<QCoro::Task<>()> _signOut;
  AccountSessionSnapshot _snapshot;
  MaterialIcon* _icon;
  ThemedLabel* _subtitle;
  QWidget* _trailing;
  bool _tappable = false;
};

}  // namespace korvale::app
