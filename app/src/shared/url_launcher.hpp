// Opens a web address with the system's handler.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

namespace korvale::app {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // True when the system took the address.
  virtual QCoro::Task<bool> launch(QString url) = 0;
};

class DesktopUrlLauncher final : public UrlLauncher {
 public:
  QCoro::Task<bool> launch(QString url) override;
};

}  // namespace korvale::app
