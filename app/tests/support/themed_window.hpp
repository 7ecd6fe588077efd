// A window dressed as the running program dresses its pages: the light or dark theme over the
// gradient background.
#pragma once

class QVBoxLayout;
class QWidget;

namespace korvale::app::testing {

// Installs the theme on `window` and fills it with the gradient background; returns the layout
// the page under test goes into.
QVBoxLayout* dressAsProgramWindow(QWidget& window, bool dark);

}  // namespace korvale::app::testing
