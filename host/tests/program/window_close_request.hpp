// Asks a window of another program to close, as a window manager's close button does (the
// WM_DELETE_WINDOW protocol message): the program runs its own close handling.
#pragma once

#include <cstdint>

namespace korvale::host::testing {

// False when the display cannot be reached.
bool requestWindowClose(uint32_t window);

}  // namespace korvale::host::testing
