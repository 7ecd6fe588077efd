#include "themed_window.hpp"

#include <QVBoxLayout>
#include <QWidget>

#include "shared/gradient_background.hpp"
#include "theme/korvale_theme.hpp"

namespace korvale::app::testing {

QVBoxLayout* dressAsProgramWindow(QWidget& window, bool dark) {
  ThemeScope::install(&window, dark ? KorvaleTheme::dark() : KorvaleTheme::light());
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* background = new KorvaleGradientBackground;
  layout->addWidget(background);
  auto* inner = new QVBoxLayout(background);
  inner->setContentsMargins(0, 0, 0, 0);
  return inner;
}

}  // namespace korvale::app::testing
