// The failure of a JSON record reader. Readers stop at the first failure and return it; callers
// that report to the user wrap it in a Chinese message of their own ("读取幂等响应失败", ...),
// so the wording here is for logs and diagnostics only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace korvale::codec {

enum class DecodeErrorKind : uint8_t {
  MalformedText,       // syntax error, early end, trailing characters or comma, nesting too deep
  WrongType,           // another JSON type than expected; a fraction or exponent for an integer
  NumberOutOfRange,    // an integer outside the key's width; a float beyond the double range
  UnknownEnumText,     // a string that names no variant
  NotSingleKeyObject,  // an enumeration given as an object with zero or several members
  MissingKey,          // a required key absent in object form
  DuplicateKey,        // a declared key given twice in JSON text
  UnknownKey,          // a key outside the record, for records that refuse them
  ArrayTooShort,       // array form with fewer elements than the record needs
  ArrayTooLong,        // array form with more elements than the record has keys
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::MalformedText;
  std::string message;  // names the key, value or position concerned
  bool operator==(const DecodeError&) const = default;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;
using DecodeStatus = std::expected<void, DecodeError>;

inline std::unexpected<DecodeError> decode_failure(DecodeErrorKind kind, std::string message) {
  return std::unexpected<DecodeError>(DecodeError{kind, std::move(message)});
}

}  // namespace korvale::codec
