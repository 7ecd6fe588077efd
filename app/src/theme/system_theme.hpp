// Whether the desktop asks applications for a dark appearance: the desktop portal's colour
// scheme when a portal answers, else the lightness of the platform's default palette. (On
// Windows the registry's theme setting would answer this.)
#pragma once

namespace korvale::app {

bool systemPrefersDark();

}  // namespace korvale::app
