// The function table of the call interface. A function's id is its 1-based position when the
// names of all functions are sorted by their bytes, so adding a function renumbers the ones after
// it (which is why the content hash exists). Every id keeps its name here; a function whose
// subsystem is not part of this build has no preparation and answers with a fault.
#pragma once

#include <cstdint>

#include "bridge_generated/call.hpp"

namespace korvale::bridge {

inline constexpr int32_t kContentHash = 0x0BF3EBCC;
inline constexpr int32_t kFunctionCount = 109;

// The entry of a function id; null outside 1-109.
const FunctionEntry* find_function(int32_t id);

}  // namespace korvale::bridge
