// The function table of the call interface, derived from the declarations of the calls
// (wire/calls.hpp) and of the functions that serve them (functions/all.hpp). A function's id is
// its 1-based position when the names of all functions are sorted by their bytes. Every id keeps
// its name; a function whose subsystem is not part of this build answers with a fault.
#pragma once

#include <cstdint>

#include "call/call.hpp"
#include "wire/calls.hpp"

namespace korvale::bridge {

// The entry of a function id; null outside 1-109.
const FunctionEntry* find_function(int32_t id);

}  // namespace korvale::bridge
