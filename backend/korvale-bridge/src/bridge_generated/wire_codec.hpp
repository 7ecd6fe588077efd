// The call codec for composite values, built from the primitives of Reader and Writer:
//   list of X      int32 count, then the items
//   optional X     a bool (0 absent; any other value present), then X when present
//   enumeration    int32 index of the variant in declaration order
//   record         its fields in declared order, nothing between them
//   tuple          its elements in order, like a record (the arguments of a function)
// A record type opts in by specialising Record<T> with its fields, in wire order, as member
// pointers; an enumeration by specialising Enumeration<E> with its wire name and variant count; a
// type with an encoding of its own (an enumeration with data) by specialising Custom<T>.
// Byte lists are std::vector<uint8_t>; texts are std::string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge_generated/call_fault.hpp"
#include "bridge_generated/wire_reader.hpp"
#include "bridge_generated/wire_writer.hpp"

namespace korvale::bridge::wire {

template <class T>
struct Record;  // static constexpr auto fields = std::tuple{&T::first, &T::second, ...};

template <class E>
struct Enumeration;  // static constexpr std::string_view name; static constexpr uint32_t count;

template <class T>
struct Custom;  // static void encode(Writer&, const T&); static T decode(Reader&);
                // static constexpr size_t minimum_size;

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
[[noreturn]] void invalid_variant(std::string_view enumeration, int32_t index);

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
  else if constexpr (CustomType<T>)
    return Custom<T>::minimum_size;
  else if constexpr (RecordType<T>) {
    return std::apply(
        [](auto... members) {
          return (size_t{0} + ... +
                  minimum_size<std::remove_cvref_t<decltype(std::declval<T&>().*members)>>());
        },
        Record<T>::fields);
  } else {
    static_assert(sizeof(T) == 0, "type without a wire encoding");
  }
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

}  // namespace korvale::bridge::wire
