// The one way the backend writes JSON text. Every stored or sent JSON text goes through here, so
// that texts written on any device are byte-identical for the same value:
// - compact: no blank outside strings;
// - object members in the order the value keeps them (nlohmann::json: ascending key bytes);
// - integers in plain decimal; floats as the shortest digits that read back exactly, in plain
//   notation when the first significant digit's decimal exponent is -5 to 15 with ".0" on whole
//   numbers (100.0, 0.5, 0.00001), otherwise as one digit, ".", the rest, "e", sign and exponent
//   (1e+16, 1.5e-7); a float that is not finite is written as null;
// - strings: '"' and '\' escaped, \b \t \n \f \r, other controls below 0x20 as \u00xx (lower-case
//   hex), every other byte unchanged (UTF-8 stays UTF-8).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvale::codec {

// The compact canonical text of a JSON value.
std::string write_json(const nlohmann::json& value);
void append_json(std::string& out, const nlohmann::json& value);

// Building blocks for writers that emit records straight to text.
void append_json_string(std::string& out, std::string_view text);
void append_json_double(std::string& out, double value);  // null when not finite
void append_json_u64(std::string& out, uint64_t value);
void append_json_i64(std::string& out, int64_t value);

}  // namespace korvale::codec
