// A strict pull reader over one JSON text (RFC 8259) and the parse of a text into a value.
//
// Strictness the record readers rely on: no comments, no trailing comma (a failure of its own),
// literals spelt exactly, strings of valid UTF-8 without raw control characters and without lone
// surrogate escapes, at most 127 nested arrays and objects (opening a 128th level fails), and
// nothing but blanks after the value. Numbers are classified as JSON values keep them: a plain
// integer is unsigned when it fits 0..2^64-1 and signed when it is negative and fits 64 bits;
// everything else, "-0" included, is a float; a float beyond the double range is a failure.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "codec/decode_error.hpp"

namespace korvale::codec {

// Parses a whole text into a value. Repeated keys: the last one wins, as in any parsed value.
Decoded<nlohmann::json> parse_json(std::string_view text);

class JsonReader {
 public:
  enum class Token : uint8_t { Object, Array, String, Number, True, False, Null };

  struct Number {
    enum class Kind : uint8_t { Unsigned, Signed, Float } kind = Kind::Unsigned;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0;
  };

  static constexpr int kMaxDepth = 127;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // The kind of the next value, after blanks; a failure at the end of the text or at a character
  // that starts no value.
  Decoded<Token> peek();

  DecodeStatus begin_object();
  // The next member's key (unescaped; valid until the next read), or no value after the closing
  // brace, which it consumes.
  Decoded<std::optional<std::string_view>> next_key();
  DecodeStatus begin_array();
  // True when another element follows; false after the closing bracket, which it consumes.
  Decoded<bool> next_element();

  Decoded<std::string_view> read_string();  // valid until the next read
  DecodeStatus read_string_into(std::string& out);
  Decoded<Number> read_number();
  Decoded<bool> read_bool();
  DecodeStatus read_null();
  // Reads over one well-formed value of any type.
  DecodeStatus skip_value();
  // Reads one value into a JSON value (last repeated key wins).
  Decoded<nlohmann::json> read_value();
  // Only blanks may remain.
  DecodeStatus finish();

  // A failure at the current position ("... at line L column C").
  DecodeError error(DecodeErrorKind kind, std::string message) const;
  std::unexpected<DecodeError> fail(DecodeErrorKind kind, std::string message) const {
    return std::unexpected<DecodeError>(error(kind, std::move(message)));
  }
  // Describes the next value for "invalid type" messages: "string \"x\"", "integer `5`", ...
  std::string describe_next();

 private:
  void skip_blanks();
  DecodeStatus expect_literal(std::string_view literal);
  DecodeStatus enter();
  Decoded<std::string_view> lex_string();
  DecodeStatus decode_escape(std::string& out);

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool after_open_ = false;  // just inside '{' or '[': no comma expected before the first member
  std::string scratch_;      // unescaped text of the last string read
};

}  // namespace korvale::codec
