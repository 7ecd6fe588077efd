// A store's own enumeration on the wire: it travels as the call interface's enumeration of the same
// variants, checked one for one at compile time.
#pragma once

#include <cstdint>
#include <string_view>

#include "codec/enum_text.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge::wire {

template <class WireEnumeration, uint32_t variants>
struct StoreEnumeration {
  using Wire = WireEnumeration;
  static constexpr std::string_view name = Enumeration<WireEnumeration>::name;
  static constexpr uint32_t count = variants;
  static_assert(count == Enumeration<WireEnumeration>::count, "the variants agree one for one");
};

}  // namespace korvale::bridge::wire

// Specialises Enumeration<Type> for a store enumeration travelling as WireType, with `variants`
// variants. Namespace korvale::bridge::wire only.
#define KORVALE_STORE_ENUMERATION_OF(Type, WireType, variants) \
  template <>                                                  \
  struct Enumeration<Type> : StoreEnumeration<WireType, variants> {}

// The same for an enumeration with wire texts, whose variants are counted from its texts.
#define KORVALE_STORE_ENUMERATION(Type, WireType) \
  KORVALE_STORE_ENUMERATION_OF(Type, WireType, korvale::enum_count<Type>())
