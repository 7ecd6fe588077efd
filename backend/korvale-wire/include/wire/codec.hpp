// The call codec for composite values, built from the primitives of Reader and Writer:
//   list of X      int32 count, then the items
//   optional X     a bool (0 absent; any other value present), then X when present
//   enumeration    int32 index of the variant in declaration order
//   union          int32 index of the variant, then that variant's record (std::variant)
//   record         its fields in declared order, nothing between them
//   tuple          its elements in order, like a record (the arguments of a call)
// A record type opts in by specialising Record<T> with its fields, in wire order, as member
// pointers (KORVALE_WIRE_RECORD writes that for a list of member names); an enumeration by
// specialising Enumeration<E> with its wire name and variant count; a union by specialising
// Union<std::variant<...>> with its wire name; a type with an encoding of its own by
// specialising Custom<T>. Byte lists are std::vector<uint8_t>; texts are std::string.
//
// Two types have the same wire shape when they write the same sequence of wire types: records are
// transparent (a record nested in a record writes its fields in place), integers of one width are
// one wire type. A type of another program (a store's own record) may travel as a call-interface
// record exactly when their shapes agree; same_wire_shape checks that at compile time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "wire/fault.hpp"
#include "wire/reader.hpp"
#include "wire/writer.hpp"

namespace korvale::bridge::wire {

template <class T>
struct Record;  // static constexpr auto fields = std::tuple{&T::first, &T::second, ...};

template <class E>
struct Enumeration;  // static constexpr std::string_view name; static constexpr uint32_t count;
                     // optionally `using Wire = E2;`: travels as the call-interface enumeration E2

template <class V>
struct Union;  // static constexpr std::string_view name; V is a std::variant of records

template <class T>
struct Custom;  // static void encode(Writer&, const T&); static T decode(Reader&);
                // static constexpr size_t minimum_size; using Wire = <the union it travels as>;

using Bytes = std::vector<uint8_t>;

template <class T>
concept RecordType = requires {
  Record<T>::fields;
};
template <class T>
concept EnumerationType = std::is_enum_v<T> && requires {
  Enumeration<T>::name;
  Enumeration<T>::count;
};
template <class T>
concept UnionType = requires {
  Union<T>::name;
};
template <class T>
concept CustomType = requires {
  Custom<T>::minimum_size;
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
template <class T>
inline constexpr bool is_tuple_v = false;
template <class... T>
inline constexpr bool is_tuple_v<std::tuple<T...>> = true;
template <class T>
inline constexpr bool is_list_v = false;
template <class T>
inline constexpr bool is_list_v<std::vector<T>> = !std::is_same_v<T, uint8_t>;

// The fault of an enumeration index that names no variant.
[[noreturn]] inline void invalid_variant(std::string_view enumeration, int32_t index) {
  raise_fault("internal error: entered unreachable code: Invalid variant for " +
              std::string(enumeration) + ": " + std::to_string(index));
}

// The fault of a union tag that names no variant.
[[noreturn]] inline void unknown_union_tag(std::string_view union_name, int32_t tag) {
  raise_fault("not implemented: no variant " + std::to_string(tag) + " of " +
              std::string(union_name));
}

template <class T>
constexpr size_t minimum_size();

template <class T>
constexpr size_t minimum_record_size() {
  return std::apply(
      [](auto... members) {
        return (size_t{0} + ... +
                minimum_size<std::remove_cvref_t<decltype(std::declval<T&>().*members)>>());
      },
      Record<T>::fields);
}

template <class V, size_t... I>
constexpr size_t minimum_union_size(std::index_sequence<I...>) {
  size_t smallest = SIZE_MAX;
  ((smallest = std::min(smallest, minimum_size<std::variant_alternative_t<I, V>>())), ...);
  return 4 + smallest;
}

// The fewest bytes a value of T takes on the wire; bounds the count a list may announce.
template <class T>
constexpr size_t minimum_size() {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, uint8_t>)
    return 1;
  else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>)
    return 4;
  else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t> ||
                     std::is_same_v<T, double>)
    return 8;
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes> || is_list_v<T>)
    return 4;
  else if constexpr (is_optional_v<T>)
    return 1;
  else if constexpr (is_tuple_v<T>) {
    return []<size_t... I>(std::index_sequence<I...>) {
      return (size_t{0} + ... + minimum_size<std::tuple_element_t<I, T>>());
    }
    (std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (EnumerationType<T>)
    return 4;
  else if constexpr (UnionType<T>)
    return minimum_union_size<T>(std::make_index_sequence<std::variant_size_v<T>>{});
  else if constexpr (CustomType<T>)
    return Custom<T>::minimum_size;
  else if constexpr (RecordType<T>)
    return minimum_record_size<T>();
  else
    static_assert(sizeof(T) == 0, "type without a wire encoding");
}

template <class T>
void encode(Writer& writer, const T& value) {
  if constexpr (std::is_same_v<T, bool>)
    writer.write_bool(value);
  else if constexpr (std::is_same_v<T, uint8_t>)
    writer.write_u8(value);
  else if constexpr (std::is_same_v<T, int32_t>)
    writer.write_i32(value);
  else if constexpr (std::is_same_v<T, uint32_t>)
    writer.write_u32(value);
  else if constexpr (std::is_same_v<T, int64_t>)
    writer.write_i64(value);
  else if constexpr (std::is_same_v<T, uint64_t>)
    writer.write_u64(value);
  else if constexpr (std::is_same_v<T, double>)
    writer.write_f64(value);
  else if constexpr (std::is_same_v<T, std::string>)
    writer.write_text(value);
  else if constexpr (std::is_same_v<T, Bytes>)
    writer.write_bytes(value);
  else if constexpr (is_optional_v<T>) {
    writer.write_bool(value.has_value());
    if (value) encode(writer, *value);
  } else if constexpr (is_list_v<T>) {
    writer.write_count(value.size());
    for (const auto& item : value) encode(writer, item);
  } else if constexpr (is_tuple_v<T>) {
    std::apply([&](const auto&... items) { (encode(writer, items), ...); }, value);
  } else if constexpr (EnumerationType<T>) {
    writer.write_i32(static_cast<int32_t>(value));
  } else if constexpr (UnionType<T>) {
    writer.write_i32(static_cast<int32_t>(value.index()));
    std::visit([&](const auto& variant) { encode(writer, variant); }, value);
  } else if constexpr (CustomType<T>) {
    Custom<T>::encode(writer, value);
  } else if constexpr (RecordType<T>) {
    std::apply([&](auto... members) { (encode(writer, value.*members), ...); }, Record<T>::fields);
  } else {
    static_assert(sizeof(T) == 0, "type without a wire encoding");
  }
}

template <class T>
T decode(Reader& reader);

// A braced list is evaluated left to right, so the elements are read in wire order.
template <class Tuple, size_t... I>
Tuple decode_tuple(Reader& reader, std::index_sequence<I...>) {
  return Tuple{decode<std::tuple_element_t<I, Tuple>>(reader)...};
}

template <class V, size_t... I>
V decode_union(Reader& reader, std::index_sequence<I...>) {
  const int32_t tag = reader.read_i32();
  if (static_cast<uint32_t>(tag) >= sizeof...(I)) unknown_union_tag(Union<V>::name, tag);
  using Decoder = V (*)(Reader&);
  static constexpr Decoder decoders[] = {+[](Reader& r) {
    return V(std::in_place_index<I>, decode<std::variant_alternative_t<I, V>>(r));
  }...};
  return decoders[tag](reader);
}

template <class T>
T decode(Reader& reader) {
  if constexpr (std::is_same_v<T, bool>)
    return reader.read_bool();
  else if constexpr (std::is_same_v<T, uint8_t>)
    return reader.read_u8();
  else if constexpr (std::is_same_v<T, int32_t>)
    return reader.read_i32();
  else if constexpr (std::is_same_v<T, uint32_t>)
    return reader.read_u32();
  else if constexpr (std::is_same_v<T, int64_t>)
    return reader.read_i64();
  else if constexpr (std::is_same_v<T, uint64_t>)
    return reader.read_u64();
  else if constexpr (std::is_same_v<T, double>)
    return reader.read_f64();
  else if constexpr (std::is_same_v<T, std::string>)
    return reader.read_text();
  else if constexpr (std::is_same_v<T, Bytes>)
    return reader.read_bytes();
  else if constexpr (is_optional_v<T>) {
    if (!reader.read_bool()) return std::nullopt;
    return T(decode<typename T::value_type>(reader));
  } else if constexpr (is_list_v<T>) {
    using Item = typename T::value_type;
    const size_t count = reader.read_count(minimum_size<Item>());
    T items;
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) items.push_back(decode<Item>(reader));
    return items;
  } else if constexpr (is_tuple_v<T>) {
    return decode_tuple<T>(reader, std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (EnumerationType<T>) {
    const int32_t index = reader.read_i32();
    if (static_cast<uint32_t>(index) >= Enumeration<T>::count) {
      invalid_variant(Enumeration<T>::name, index);
    }
    return static_cast<T>(index);
  } else if constexpr (UnionType<T>) {
    return decode_union<T>(reader, std::make_index_sequence<std::variant_size_v<T>>{});
  } else if constexpr (CustomType<T>) {
    return Custom<T>::decode(reader);
  } else if constexpr (RecordType<T>) {
    T value{};
    std::apply(
        [&](auto... members) {
          ((value.*members = decode<std::remove_cvref_t<decltype(value.*members)>>(reader)), ...);
        },
        Record<T>::fields);
    return value;
  } else {
    static_assert(sizeof(T) == 0, "type without a wire encoding");
  }
}

// --- wire shapes ------------------------------------------------------------------------------

namespace shape {

template <class... Leaves>
struct Sequence {};
template <size_t Width>
struct Integer {};
struct Float64 {};
struct Bool {};
struct Text {};
struct ByteList {};
template <class Items>
struct Optional {};
template <class Items>
struct List {};
template <class WireEnumeration>
struct Enumeration {};
template <class WireUnion>
struct Union {};

template <class... Sequences>
struct Concat;
template <>
struct Concat<> {
  using type = Sequence<>;
};
template <class... A>
struct Concat<Sequence<A...>> {
  using type = Sequence<A...>;
};
template <class... A, class... B, class... Rest>
struct Concat<Sequence<A...>, Sequence<B...>, Rest...> {
  using type = typename Concat<Sequence<A..., B...>, Rest...>::type;
};

template <class E>
struct WireEnumerationOf {
  using type = E;
};
template <class E>
requires requires {
  typename wire::Enumeration<E>::Wire;
}
struct WireEnumerationOf<E> {
  using type = typename wire::Enumeration<E>::Wire;
};

template <class T>
struct Of;

template <class T>
using of_t = typename Of<T>::type;

template <class T, class Members>
struct OfMembers;
template <class T, class... Members>
struct OfMembers<T, std::tuple<Members...>> {
  using type = typename Concat<
      of_t<std::remove_cvref_t<decltype(std::declval<T&>().*std::declval<Members>())>>...>::type;
};

template <class T>
struct Of {
  static auto pick() {
    if constexpr (std::is_same_v<T, bool>)
      return Sequence<Bool>{};
    else if constexpr (std::is_same_v<T, uint8_t>)
      return Sequence<Integer<1>>{};
    else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>)
      return Sequence<Integer<4>>{};
    else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>)
      return Sequence<Integer<8>>{};
    else if constexpr (std::is_same_v<T, double>)
      return Sequence<Float64>{};
    else if constexpr (std::is_same_v<T, std::string>)
      return Sequence<Text>{};
    else if constexpr (std::is_same_v<T, Bytes>)
      return Sequence<ByteList>{};
    else if constexpr (is_optional_v<T>)
      return Sequence<Optional<of_t<typename T::value_type>>>{};
    else if constexpr (is_list_v<T>)
      return Sequence<List<of_t<typename T::value_type>>>{};
    else if constexpr (is_tuple_v<T>)
      return []<class... E>(std::tuple<E...>*) {
        return typename Concat<of_t<E>...>::type{};
      }(static_cast<T*>(nullptr));
    else if constexpr (EnumerationType<T>)
      return Sequence<Enumeration<typename WireEnumerationOf<T>::type>>{};
    else if constexpr (UnionType<T>)
      return Sequence<Union<T>>{};
    else if constexpr (CustomType<T>)
      return Sequence<Union<typename wire::Custom<T>::Wire>>{};
    else if constexpr (RecordType<T>)
      return typename OfMembers<T, std::remove_cvref_t<decltype(Record<T>::fields)>>::type{};
    else
      static_assert(sizeof(T) == 0, "type without a wire encoding");
  }
  using type = decltype(pick());
};

template <>
struct Of<void> {
  using type = Sequence<>;
};

}  // namespace shape

// True when values of A and B are written as the same sequence of wire types.
template <class A, class B>
inline constexpr bool same_wire_shape = std::is_same_v<shape::of_t<A>, shape::of_t<B>>;

}  // namespace korvale::bridge::wire

// Specialises Record<Type> with the named members in wire order. Used inside namespace
// korvale::bridge (or an enclosing one) and namespace scope only.
#define KORVALE_WIRE_RECORD(Type, ...)                                            \
  template <>                                                                     \
  struct korvale::bridge::wire::Record<Type> {                                    \
    using T = Type;                                                               \
    static constexpr auto fields = std::tuple{KORVALE_WIRE_MEMBERS(__VA_ARGS__)}; \
  }

#define KORVALE_WIRE_PARENS ()
#define KORVALE_WIRE_EXPAND(...) \
  KORVALE_WIRE_EXPAND3(KORVALE_WIRE_EXPAND3(KORVALE_WIRE_EXPAND3(__VA_ARGS__)))
#define KORVALE_WIRE_EXPAND3(...) \
  KORVALE_WIRE_EXPAND2(KORVALE_WIRE_EXPAND2(KORVALE_WIRE_EXPAND2(__VA_ARGS__)))
#define KORVALE_WIRE_EXPAND2(...) \
  KORVALE_WIRE_EXPAND1(KORVALE_WIRE_EXPAND1(KORVALE_WIRE_EXPAND1(__VA_ARGS__)))
#define KORVALE_WIRE_EXPAND1(...) __VA_ARGS__
#define KORVALE_WIRE_MEMBERS(...) \
  __VA_OPT__(KORVALE_WIRE_EXPAND(KORVALE_WIRE_MEMBER_LIST(__VA_ARGS__)))
#define KORVALE_WIRE_MEMBER_LIST(member, ...) \
  &T::member __VA_OPT__(, KORVALE_WIRE_MEMBER_AGAIN KORVALE_WIRE_PARENS(__VA_ARGS__))
#define KORVALE_WIRE_MEMBER_AGAIN() KORVALE_WIRE_MEMBER_LIST

// Specialises Enumeration<Type> for an enumeration of the call interface whose last variant is
// `last`; the wire name is the type's name.
#define KORVALE_WIRE_ENUMERATION(Type, last)                                 \
  template <>                                                                \
  struct korvale::bridge::wire::Enumeration<Type> {                          \
    static constexpr std::string_view name = #Type;                          \
    static constexpr uint32_t count = static_cast<uint32_t>(Type::last) + 1; \
  }

// Specialises Union<Type> for a union of the call interface; the wire name is the type's name.
#define KORVALE_WIRE_UNION(Type)                    \
  template <>                                       \
  struct korvale::bridge::wire::Union<Type> {       \
    static constexpr std::string_view name = #Type; \
  }
