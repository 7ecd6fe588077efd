// The about page: the brand, the version and who makes the program.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>

#include "shared/app_page.hpp"

class QPushButton;

namespace korvale::app {

class ThemedLabel;

struct PackageInformation {
  QString name;
  QString version;
  QString buildNumber;
};

// The version text: the trimmed version or build number that is exactly 12 digits (the version
// first); otherwise the non-empty ones joined with "+".
QString packageVersionText(const PackageInformation& info);

// The program's own package information.
QCoro::Task<PackageInformation> readPackageInformation();

class AppAboutPage final : public AppPage {
  Q_OBJECT
 public:
  using InformationSource = std::function<QCoro::Task<PackageInformation>()>;
  explicit AppAboutPage(InformationSource source = readPackageInformation,
                        QWidget* parent = nullptr);

  QString versionLine() const;

 private:
  QCoro::Task<> read();

  InformationSource _source;
  ThemedLabel* _version;
  QPushButton* _retry;
};

}  // namespace korvale::app
