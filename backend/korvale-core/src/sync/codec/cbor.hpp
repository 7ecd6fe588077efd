// The subset of CBOR (RFC 8949) that sync objects use: unsigned integers, byte and text strings,
// arrays, maps and the simple value null, always of definite length with every head in its
// shortest form.
//
// The reader accepts longer heads than needed but remembers them (`noncanonical`): a strict
// decoder reports that only once it has read the whole object, exactly where re-encoding the
// decoded value and comparing it with the input would report it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korvale::sync::codec {

enum class Major : uint8_t {
  Unsigned = 0,
  Negative = 1,
  Bytes = 2,
  Text = 3,
  Array = 4,
  Map = 5,
  Tag = 6,
  Simple = 7,
};

inline constexpr uint8_t kNull = 0xF6;

class CborWriter {
 public:
  explicit CborWriter(std::vector<uint8_t>& out) : out_(out) {}

  void head(Major major, uint64_t argument);
  void unsigned_int(uint64_t value) { head(Major::Unsigned, value); }
  void byte_string(std::span<const uint8_t> bytes);
  void text_string(std::string_view text);
  void null() { out_.push_back(kNull); }
  void map_head(uint64_t entries) { head(Major::Map, entries); }
  void array_head(uint64_t elements) { head(Major::Array, elements); }

 private:
  std::vector<uint8_t>& out_;
};

// The length of a head carrying `argument` in its shortest form.
size_t head_size(uint64_t argument);

class CborReader {
 public:
  struct Head {
    Major major = Major::Unsigned;
    uint64_t argument = 0;
    bool indefinite = false;
    size_t size = 0;      // bytes of the head itself
    bool minimal = true;  // the argument is in its shortest form
  };

  explicit CborReader(std::span<const uint8_t> input) : input_(input) {}

  // The head at the current position, without consuming it; none when the input ends inside it
  // or it uses a reserved form.
  std::optional<Head> peek_head() const;
  bool next_is_null() const { return pos_ < input_.size() && input_[pos_] == kNull; }

  // Each read consumes its item only when it succeeds.
  std::optional<uint64_t> read_unsigned(uint64_t largest);
  // A definite map head: its number of entries.
  std::optional<uint64_t> read_map_head();
  // A definite byte string wholly present in the input.
  std::optional<std::span<const uint8_t>> read_bytes();
  // A definite text string of valid UTF-8 wholly present in the input.
  std::optional<std::string_view> read_text();
  void skip_null() { ++pos_; }
  // Consumes a head that the caller has peeked and accepted.
  void consume(const Head& head);

  bool at_end() const { return pos_ == input_.size(); }
  bool noncanonical() const { return noncanonical_; }
  size_t position() const { return pos_; }

 private:
  std::optional<std::span<const uint8_t>> read_string(Major major);

  std::span<const uint8_t> input_;
  size_t pos_ = 0;
  bool noncanonical_ = false;
};

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace korvale::sync::codec
