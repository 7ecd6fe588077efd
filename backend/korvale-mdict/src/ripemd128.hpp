// RIPEMD-128 (Dobbertin, Bosselaers, Preneel, 1996). MDict derives the key of an encrypted
// keyword index with it; nothing here uses it for security.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvale::mdict {

using Ripemd128Digest = std::array<uint8_t, 16>;

Ripemd128Digest ripemd128(std::string_view data);

}  // namespace korvale::mdict
