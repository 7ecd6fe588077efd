// Pictures of screens: every screen test writes what it drew to
// $KORVALE_TEST_OUTPUT/<area>/<name>.png (default build/test-output) for a person to look at, and
// checks that the picture is not blank.
#pragma once

#include <QImage>
#include <QString>
#include <string_view>

class QWidget;

namespace korvale::app::testing {

// Lays the widget out (shown offscreen at its current size), renders it, writes the PNG and
// returns the picture. `areaAndName` is "area/name".
QImage saveScreenshot(QWidget& widget, std::string_view areaAndName);

// True when one colour (within a small tolerance) covers nearly the whole picture: a blank or
// failed rendering.
bool isNearlyOneColour(const QImage& image);

// The folder the pictures go to.
QString testOutputFolder();

}  // namespace korvale::app::testing
