// Writers and readers of the backend's JSON records, one pair of forms each:
// - text: the record written straight as compact JSON text, members in declaration order; read
//   back from text with every strictness of JsonReader plus duplicate-key detection;
// - value: the record as a nlohmann::json object (members then sorted by key bytes, so the text
//   written from it with write_json lists them in ascending byte order); read back from a parsed
//   value, which it consumes.
// Readers accept the object form (members in any order) and the array form (the values in
// declaration order). Which records exist, and whether they skip or refuse unknown keys, is fixed
// per record next to its definition; the templates below are instantiated for exactly those
// records (a call with another type fails to link).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "codec/decode_error.hpp"

namespace korvale::codec {

template <class T>
std::string to_json_text(const T& record);
template <class T>
void append_json_text(std::string& out, const T& record);
template <class T>
nlohmann::json to_json_value(const T& record);

// The whole text must hold the record and nothing but blanks after it.
template <class T>
Decoded<T> from_json_text(std::string_view text);
template <class T>
Decoded<T> from_json_value(nlohmann::json value);

}  // namespace korvale::codec
