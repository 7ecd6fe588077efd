// JSON forms of the wire enumerations, for code that assembles JSON values member by member
// (item kind and state in a learning payload snapshot, the rating of a review event). Written as
// the JSON string of the wire text; read from that string or from an object whose single key is
// the text and whose value is null. Records use the same rules through record_json.hpp.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "codec/record_codec.hpp"

namespace korvale::codec {

template <WireEnum E>
nlohmann::json enum_to_json_value(E value) {
  return nlohmann::json(std::string(to_text(value)));
}

template <WireEnum E>
Decoded<E> enum_from_json_value(nlohmann::json value) {
  E out{};
  if (auto read = detail::read_scalar(value, out); !read) return std::unexpected(read.error());
  return out;
}

// The whole text must hold the enumeration and nothing but blanks after it.
template <WireEnum E>
Decoded<E> enum_from_json_text(std::string_view text) {
  JsonReader reader(text);
  E out{};
  if (auto read = detail::read_scalar(reader, out); !read) return std::unexpected(read.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return out;
}

}  // namespace korvale::codec
