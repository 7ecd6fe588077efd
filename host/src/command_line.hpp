// The program's arguments as the application receives them: every argument after the program's
// name as UTF-8 text; an argument that is not valid UTF-8 becomes an empty text in its place.
#pragma once

#include <QStringList>

namespace korvale::host {

QStringList commandLineArgumentsUtf8(int argc, const char* const* argv);

}  // namespace korvale::host
