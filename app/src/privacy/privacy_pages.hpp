// The screens of privacy consent: the consent page shown until the current version is accepted,
// the privacy centre with the withdrawal of consent, and the documents built into the program.
#pragma once

#include <qcoro/qcorotask.h>

#include <QVariant>
#include <QWidget>
#include <functional>

#include "privacy/privacy_consent_repository.hpp"
#include "shared/app_page.hpp"

namespace korvale::app {

class ThemedLabel;
class UrlLauncher;

// Opens one document: its public link with the system's handler (a short message when that
// fails), or, without a link, the copy built into the program on a page of its own.
QCoro::Task<> openPrivacyDocument(QWidget* from, QString title, std::optional<QString> link,
                                  UrlLauncher* launcher);

class PrivacyConsentPage final : public QWidget {
  Q_OBJECT
 public:
  PrivacyConsentPage(PrivacyDocumentLinks links, UrlLauncher* launcher,
                     std::function<void()> accept, std::function<void()> decline,
                     QWidget* parent = nullptr);

  // Shows or hides the error text ("无法保存隐私选择，请重试").
  void setErrorText(const std::optional<QString>& text);

 private:
  ThemedLabel* _error;
};

class PrivacyCenterPage final : public AppPage {
  Q_OBJECT
 public:
  PrivacyCenterPage(PrivacyDocumentLinks links, UrlLauncher* launcher, QWidget* parent = nullptr);

  // Asks for confirmation; on "确认撤回", while still shown, closes the centre with true.
  QCoro::Task<> confirmWithdrawal();
};

class BundledPrivacyDocumentPage final : public AppPage {
  Q_OBJECT
 public:
  // The privacy policy when the title is exactly "隐私政策", the user agreement otherwise.
  explicit BundledPrivacyDocumentPage(const QString& title, QWidget* parent = nullptr);
};

}  // namespace korvale::app
