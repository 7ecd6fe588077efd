// The machinery behind record_json.hpp: a record declares its keys once (RecordShape), and the
// generic readers and writers below derive both text forms and both value forms from that one
// declaration. Include only from the .cpp files that instantiate the codecs of their records.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/enum_text.hpp"
#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/record_json.hpp"

namespace korvale::codec {

// ---- record declarations -------------------------------------------------------------------

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  bool required;  // absent in object form is a failure; otherwise the record's default stays
  bool written;   // false: read when present, never written
};

template <class T, class M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
  return {key, member, true, true};
}
// Absent reads as the member's default (no value for optionals).
template <class T, class M>
constexpr Field<T, M> defaulted(std::string_view key, M T::*member) {
  return {key, member, false, true};
}
template <class T, class M>
constexpr Field<T, M> read_only(std::string_view key, M T::*member) {
  return {key, member, false, false};
}

enum class UnknownKeys : uint8_t { Skip, Refuse };

// Specialised per record: name, fields (a tuple of Field in declaration order), unknown_keys,
// and optionally min_array (the fewest array elements; the positions after take defaults).
template <class T>
struct RecordShape;

template <class T>
concept Record = requires {
  RecordShape<T>::name;
  RecordShape<T>::fields;
};

namespace detail {

template <class T>
constexpr size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(RecordShape<T>::fields)>>;

template <class T>
constexpr auto key_names = std::apply(
    [](const auto&... field) {
      return std::array<std::string_view, sizeof...(field)>{field.key...};
    },
    RecordShape<T>::fields);

template <class T>
constexpr size_t min_array() {
  if constexpr (requires { RecordShape<T>::min_array; }) {
    return RecordShape<T>::min_array;
  } else {
    return field_count<T>;
  }
}

template <class T>
constexpr size_t find_key(std::string_view key) {
  const auto& names = key_names<T>;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  return names.size();
}

template <class T>
std::string key_list() {
  std::string list;
  for (const auto name : key_names<T>) {
    if (!list.empty()) list += ", ";
    list += '`';
    list += name;
    list += '`';
  }
  return list;
}

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;
template <class T>
constexpr bool is_vector = false;
template <class T>
constexpr bool is_vector<std::vector<T>> = true;
template <class T>
constexpr bool is_count_map = std::is_same_v<T, std::map<std::string, uint64_t>>;

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<I, uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<I, uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<I, int32_t>)
    return "i32";
  else
    return "i64";
}

template <class E>
std::string variant_list() {
  std::string list;
  for (const auto text : EnumTexts<E>::texts) {
    if (!list.empty()) list += ", ";
    list += '`';
    list += text;
    list += '`';
  }
  return list;
}

template <class E>
DecodeError unknown_variant(std::string_view text) {
  return DecodeError{
      DecodeErrorKind::UnknownEnumText,
      "unknown variant `" + std::string(text) + "`, expected one of " + variant_list<E>()};
}

// An integer key from a classified JSON number. Fractions and exponents are never integers.
template <class I>
std::optional<DecodeError> integer_from(const JsonReader::Number& number, I& out) {
  using Limits = std::numeric_limits<I>;
  switch (number.kind) {
    case JsonReader::Number::Kind::Float:
      return DecodeError{DecodeErrorKind::WrongType, "invalid type: floating point, expected " +
                                                         std::string(integer_name<I>())};
    case JsonReader::Number::Kind::Unsigned:
      if (number.u > static_cast<uint64_t>(Limits::max())) {
        return DecodeError{DecodeErrorKind::NumberOutOfRange,
                           "invalid value: integer `" + std::to_string(number.u) + "`, expected " +
                               std::string(integer_name<I>())};
      }
      out = static_cast<I>(number.u);
      return std::nullopt;
    case JsonReader::Number::Kind::Signed:
      if constexpr (Limits::is_signed) {
        if (number.i >= static_cast<int64_t>(Limits::min())) {
          out = static_cast<I>(number.i);
          return std::nullopt;
        }
      }
      return DecodeError{DecodeErrorKind::NumberOutOfRange,
                         "invalid value: integer `" + std::to_string(number.i) + "`, expected " +
                             std::string(integer_name<I>())};
  }
  return std::nullopt;
}

inline std::optional<JsonReader::Number> number_of(const nlohmann::json& value) {
  JsonReader::Number number;
  switch (value.type()) {
    case nlohmann::json::value_t::number_unsigned:
      number.kind = JsonReader::Number::Kind::Unsigned;
      number.u = value.get<uint64_t>();
      return number;
    case nlohmann::json::value_t::number_integer: {
      const auto i = value.get<int64_t>();
      if (i >= 0) {
        number.kind = JsonReader::Number::Kind::Unsigned;
        number.u = static_cast<uint64_t>(i);
      } else {
        number.kind = JsonReader::Number::Kind::Signed;
        number.i = i;
      }
      return number;
    }
    case nlohmann::json::value_t::number_float:
      number.kind = JsonReader::Number::Kind::Float;
      number.f = value.get<double>();
      return number;
    default:
      return std::nullopt;
  }
}

inline std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + write_json(value) + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + write_json(value) + "`";
    default:
      return "null";
  }
}

inline std::unexpected<DecodeError> wrong_type(const nlohmann::json& found,
                                               std::string_view expected) {
  return decode_failure(DecodeErrorKind::WrongType,
                        "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

inline std::unexpected<DecodeError> wrong_type(JsonReader& reader, std::string_view expected) {
  return reader.fail(DecodeErrorKind::WrongType, "invalid type: " + reader.describe_next() +
                                                     ", expected " + std::string(expected));
}

inline std::unexpected<DecodeError> failure(JsonReader& reader, DecodeErrorKind kind,
                                            std::string message) {
  return reader.fail(kind, std::move(message));
}
inline std::unexpected<DecodeError> failure(const nlohmann::json&, DecodeErrorKind kind,
                                            std::string message) {
  return decode_failure(kind, std::move(message));
}

// ---- scalar readers, one per source ------------------------------------------------------

inline DecodeStatus read_scalar(JsonReader& reader, std::string& out) {
  return reader.read_string_into(out);
}
inline DecodeStatus read_scalar(nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return wrong_type(value, "a string");
  out = std::move(value.get_ref<std::string&>());
  return {};
}

inline DecodeStatus read_scalar(JsonReader& reader, bool& out) {
  auto value = reader.read_bool();
  if (!value) return std::unexpected(value.error());
  out = *value;
  return {};
}
inline DecodeStatus read_scalar(nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return wrong_type(value, "a boolean");
  out = value.get<bool>();
  return {};
}

inline DecodeStatus read_scalar(JsonReader& reader, double& out) {
  auto number = reader.read_number();
  if (!number) return std::unexpected(number.error());
  switch (number->kind) {
    case JsonReader::Number::Kind::Unsigned:
      out = static_cast<double>(number->u);
      break;
    case JsonReader::Number::Kind::Signed:
      out = static_cast<double>(number->i);
      break;
    case JsonReader::Number::Kind::Float:
      out = number->f;
      break;
  }
  return {};
}
inline DecodeStatus read_scalar(nlohmann::json& value, double& out) {
  if (!value.is_number()) return wrong_type(value, "f64");
  out = value.get<double>();
  return {};
}

inline DecodeStatus read_scalar(JsonReader& reader, nlohmann::json& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}
inline DecodeStatus read_scalar(nlohmann::json& value, nlohmann::json& out) {
  out = std::move(value);
  return {};
}

template <class I>
requires std::is_integral_v<I> &&(!std::is_same_v<I, bool>)DecodeStatus
    read_scalar(JsonReader& reader, I& out) {
  if (auto token = reader.peek(); token && *token != JsonReader::Token::Number) {
    return wrong_type(reader, integer_name<I>());
  }
  auto number = reader.read_number();
  if (!number) return std::unexpected(number.error());
  if (auto error = integer_from(*number, out))
    return reader.fail(error->kind, std::move(error->message));
  return {};
}
template <class I>
requires std::is_integral_v<I> &&(!std::is_same_v<I, bool>)DecodeStatus
    read_scalar(nlohmann::json& value, I& out) {
  const auto number = number_of(value);
  if (!number) return wrong_type(value, integer_name<I>());
  if (auto error = integer_from(*number, out)) return std::unexpected(std::move(*error));
  return {};
}

// An enumeration: its wire text, or an object whose single key is the text and whose value is null.
template <WireEnum E>
DecodeStatus read_scalar(JsonReader& reader, E& out) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token == JsonReader::Token::String) {
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    const auto variant = parse_enum<E>(*text);
    if (!variant) {
      auto error = unknown_variant<E>(*text);
      return reader.fail(error.kind, std::move(error.message));
    }
    out = *variant;
    return {};
  }
  if (*token != JsonReader::Token::Object) return wrong_type(reader, "string or map");
  if (auto open = reader.begin_object(); !open) return open;
  auto key = reader.next_key();
  if (!key) return std::unexpected(key.error());
  if (!*key) return reader.fail(DecodeErrorKind::MalformedText, "expected a map with a single key");
  const auto variant = parse_enum<E>(**key);
  if (!variant) {
    auto error = unknown_variant<E>(**key);
    return reader.fail(error.kind, std::move(error.message));
  }
  if (auto token_value = reader.peek(); token_value && *token_value != JsonReader::Token::Null) {
    return wrong_type(reader, "unit");
  }
  if (auto null = reader.read_null(); !null) return null;
  auto end = reader.next_key();
  if (!end) return std::unexpected(end.error());
  if (*end) return reader.fail(DecodeErrorKind::MalformedText, "expected a map with a single key");
  out = *variant;
  return {};
}
template <WireEnum E>
DecodeStatus read_scalar(nlohmann::json& value, E& out) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const auto variant = parse_enum<E>(text);
    if (!variant) return std::unexpected(unknown_variant<E>(text));
    out = *variant;
    return {};
  }
  if (!value.is_object()) return wrong_type(value, "string or map");
  if (value.size() != 1) {
    return decode_failure(DecodeErrorKind::NotSingleKeyObject, "expected a map with a single key");
  }
  const auto member = value.begin();
  const auto variant = parse_enum<E>(member.key());
  if (!variant) return std::unexpected(unknown_variant<E>(member.key()));
  if (!member.value().is_null()) return wrong_type(member.value(), "unit");
  out = *variant;
  return {};
}

template <class Source, class T>
DecodeStatus read_value(Source& source, T& out);

template <Record T>
DecodeStatus read_record(JsonReader& reader, T& out);
template <Record T>
DecodeStatus read_record(nlohmann::json& value, T& out);

template <class Source, class T, size_t... I>
DecodeStatus read_field(Source& source, T& out, size_t index, std::index_sequence<I...>) {
  DecodeStatus status;
  (void)((index == I &&
          (status = read_value(source, out.*(std::get<I>(RecordShape<T>::fields).member)), true)) ||
         ...);
  return status;
}

template <class T, class Source>
DecodeStatus read_field(Source& source, T& out, size_t index) {
  return read_field(source, out, index, std::make_index_sequence<field_count<T>>{});
}

template <class T>
std::optional<std::string_view> first_missing(uint64_t seen) {
  std::optional<std::string_view> missing;
  size_t index = 0;
  std::apply(
      [&](const auto&... field) {
        ((!missing && field.required && !(seen & (uint64_t{1} << index)) ? (missing = field.key, 0)
                                                                         : 0,
          ++index),
         ...);
      },
      RecordShape<T>::fields);
  return missing;
}

template <class T>
std::string too_short(size_t found) {
  return "invalid length " + std::to_string(found) + ", expected struct " +
         std::string(RecordShape<T>::name) + " with " + std::to_string(field_count<T>) +
         " elements";
}

template <Record T>
DecodeStatus read_record(JsonReader& reader, T& out) {
  static_assert(field_count<T> <= 64);
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token == JsonReader::Token::Object) {
    if (auto open = reader.begin_object(); !open) return open;
    uint64_t seen = 0;
    while (true) {
      auto key = reader.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      const size_t index = find_key<T>(**key);
      if (index == field_count<T>) {
        if (RecordShape<T>::unknown_keys == UnknownKeys::Refuse) {
          return reader.fail(
              DecodeErrorKind::UnknownKey,
              "unknown field `" + std::string(**key) + "`, expected one of " + key_list<T>());
        }
        if (auto skipped = reader.skip_value(); !skipped) return skipped;
        continue;
      }
      const uint64_t bit = uint64_t{1} << index;
      if (seen & bit) {
        return reader.fail(DecodeErrorKind::DuplicateKey,
                           "duplicate field `" + std::string(**key) + "`");
      }
      seen |= bit;
      if (auto field = read_field(reader, out, index); !field) return field;
    }
    if (auto missing = first_missing<T>(seen)) {
      return reader.fail(DecodeErrorKind::MissingKey,
                         "missing field `" + std::string(*missing) + "`");
    }
    return {};
  }
  if (*token == JsonReader::Token::Array) {
    if (auto open = reader.begin_array(); !open) return open;
    for (size_t index = 0; index < field_count<T>; ++index) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        if (index >= min_array<T>()) return {};
        return reader.fail(DecodeErrorKind::ArrayTooShort, too_short<T>(index));
      }
      if (auto field = read_field(reader, out, index); !field) return field;
    }
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (*more) return reader.fail(DecodeErrorKind::ArrayTooLong, "trailing characters in array");
    return {};
  }
  return wrong_type(reader, "struct " + std::string(RecordShape<T>::name));
}

template <Record T>
DecodeStatus read_record(nlohmann::json& value, T& out) {
  static_assert(field_count<T> <= 64);
  if (value.is_object()) {
    uint64_t seen = 0;
    for (auto& [key, member] : value.get_ref<nlohmann::json::object_t&>()) {
      const size_t index = find_key<T>(key);
      if (index == field_count<T>) {
        if (RecordShape<T>::unknown_keys == UnknownKeys::Refuse) {
          return decode_failure(DecodeErrorKind::UnknownKey,
                                "unknown field `" + key + "`, expected one of " + key_list<T>());
        }
        continue;
      }
      seen |= uint64_t{1} << index;
      if (auto field = read_field(member, out, index); !field) return field;
    }
    if (auto missing = first_missing<T>(seen)) {
      return decode_failure(DecodeErrorKind::MissingKey,
                            "missing field `" + std::string(*missing) + "`");
    }
    return {};
  }
  if (value.is_array()) {
    auto& elements = value.get_ref<nlohmann::json::array_t&>();
    for (size_t index = 0; index < field_count<T>; ++index) {
      if (index == elements.size()) {
        if (index >= min_array<T>()) return {};
        return decode_failure(DecodeErrorKind::ArrayTooShort, too_short<T>(index));
      }
      if (auto field = read_field(elements[index], out, index); !field) return field;
    }
    if (elements.size() > field_count<T>) {
      return decode_failure(DecodeErrorKind::ArrayTooLong,
                            "invalid length " + std::to_string(elements.size()) +
                                ", expected fewer elements in array");
    }
    return {};
  }
  return wrong_type(value, "struct " + std::string(RecordShape<T>::name));
}

inline bool next_is_null(JsonReader& reader) {
  auto token = reader.peek();
  return token && *token == JsonReader::Token::Null;
}
inline bool next_is_null(const nlohmann::json& value) {
  return value.is_null();
}
inline DecodeStatus consume_null(JsonReader& reader) {
  return reader.read_null();
}
inline DecodeStatus consume_null(const nlohmann::json&) {
  return {};
}

template <class Source, class T>
DecodeStatus read_value(Source& source, T& out) {
  if constexpr (is_optional<T>) {
    if (next_is_null(source)) {
      out.reset();
      return consume_null(source);
    }
    return read_value(source, out.emplace());
  } else if constexpr (is_vector<T>) {
    out.clear();
    if constexpr (std::is_same_v<Source, JsonReader>) {
      if (auto open = source.begin_array(); !open) return open;
      while (true) {
        auto more = source.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto element = read_value(source, out.emplace_back()); !element) return element;
      }
    } else {
      if (!source.is_array()) return wrong_type(source, "a sequence");
      auto& elements = source.template get_ref<nlohmann::json::array_t&>();
      out.reserve(elements.size());
      for (auto& element : elements) {
        if (auto read = read_value(element, out.emplace_back()); !read) return read;
      }
      return {};
    }
  } else if constexpr (is_count_map<T>) {
    // Counts keyed by name; a repeated name keeps its later value in text as in a parsed value.
    out.clear();
    if constexpr (std::is_same_v<Source, JsonReader>) {
      if (auto open = source.begin_object(); !open) return open;
      while (true) {
        auto key = source.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        std::string name(**key);
        uint64_t count = 0;
        if (auto read = read_scalar(source, count); !read) return read;
        out.insert_or_assign(std::move(name), count);
      }
    } else {
      if (!source.is_object()) return wrong_type(source, "a map");
      for (auto& [key, member] : source.template get_ref<nlohmann::json::object_t&>()) {
        uint64_t count = 0;
        if (auto read = read_scalar(member, count); !read) return read;
        out.insert_or_assign(key, count);
      }
      return {};
    }
  } else if constexpr (Record<T>) {
    return read_record(source, out);
  } else {
    return read_scalar(source, out);
  }
}

// ---- writers -----------------------------------------------------------------------------

template <class V>
void write_text(std::string& out, const V& value);

template <Record T>
void write_record_text(std::string& out, const T& record) {
  out.push_back('{');
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if (!field.written) return;
              if (!first) out.push_back(',');
              first = false;
              out.push_back('"');
              out.append(field.key);
              out += "\":";
              write_text(out, record.*(field.member));
            }(),
            ...);
      },
      RecordShape<T>::fields);
  out.push_back('}');
}

template <class V>
void write_text(std::string& out, const V& value) {
  if constexpr (is_optional<V>) {
    if (value) {
      write_text(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (is_vector<V>) {
    out.push_back('[');
    for (size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out.push_back(',');
      write_text(out, value[i]);
    }
    out.push_back(']');
  } else if constexpr (is_count_map<V>) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, count] : value) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, key);
      out.push_back(':');
      append_json_u64(out, count);
    }
    out.push_back('}');
  } else if constexpr (Record<V>) {
    write_record_text(out, value);
  } else if constexpr (std::is_same_v<V, std::string>) {
    append_json_string(out, value);
  } else if constexpr (std::is_same_v<V, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (WireEnum<V>) {
    out.push_back('"');
    out.append(to_text(value));
    out.push_back('"');
  } else if constexpr (std::is_same_v<V, double>) {
    append_json_double(out, value);
  } else if constexpr (std::is_same_v<V, nlohmann::json>) {
    append_json(out, value);
  } else if constexpr (std::is_unsigned_v<V>) {
    append_json_u64(out, value);
  } else {
    static_assert(std::is_signed_v<V>);
    append_json_i64(out, value);
  }
}

template <class V>
nlohmann::json write_value(const V& value) {
  if constexpr (is_optional<V>) {
    return value ? write_value(*value) : nlohmann::json();
  } else if constexpr (is_vector<V>) {
    nlohmann::json array = nlohmann::json::array();
    auto& elements = array.get_ref<nlohmann::json::array_t&>();
    elements.reserve(value.size());
    for (const auto& element : value) elements.push_back(write_value(element));
    return array;
  } else if constexpr (is_count_map<V>) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, count] : value) object[key] = count;
    return object;
  } else if constexpr (Record<V>) {
    nlohmann::json object = nlohmann::json::object();
    auto& members = object.get_ref<nlohmann::json::object_t&>();
    std::apply(
        [&](const auto&... field) {
          ((field.written
                ? (void)members.emplace(std::string(field.key), write_value(value.*(field.member)))
                : void()),
           ...);
        },
        RecordShape<V>::fields);
    return object;
  } else if constexpr (std::is_same_v<V, std::string>) {
    return nlohmann::json(value);
  } else if constexpr (std::is_same_v<V, bool>) {
    return nlohmann::json(value);
  } else if constexpr (WireEnum<V>) {
    return nlohmann::json(std::string(to_text(value)));
  } else if constexpr (std::is_same_v<V, double>) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json();
  } else if constexpr (std::is_same_v<V, nlohmann::json>) {
    return value;
  } else if constexpr (std::is_unsigned_v<V>) {
    return nlohmann::json(static_cast<uint64_t>(value));
  } else {
    return nlohmann::json(static_cast<int64_t>(value));
  }
}

}  // namespace detail

// ---- the public templates ------------------------------------------------------------------

template <class T>
void append_json_text(std::string& out, const T& record) {
  detail::write_text(out, record);
}

template <class T>
std::string to_json_text(const T& record) {
  std::string out;
  out.reserve(256);
  detail::write_text(out, record);
  return out;
}

template <class T>
nlohmann::json to_json_value(const T& record) {
  return detail::write_value(record);
}

template <class T>
Decoded<T> from_json_text(std::string_view text) {
  JsonReader reader(text);
  T record{};
  if (auto read = detail::read_value(reader, record); !read) return std::unexpected(read.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return record;
}

template <class T>
Decoded<T> from_json_value(nlohmann::json value) {
  T record{};
  if (auto read = detail::read_value(value, record); !read) return std::unexpected(read.error());
  return record;
}

// Instantiates the five public templates for one record type.
#define KORVALE_CODEC_INSTANTIATE(T)                         \
  template std::string to_json_text<T>(const T&);            \
  template void append_json_text<T>(std::string&, const T&); \
  template nlohmann::json to_json_value<T>(const T&);        \
  template Decoded<T> from_json_text<T>(std::string_view);   \
  template Decoded<T> from_json_value<T>(nlohmann::json)

}  // namespace korvale::codec
