// Builds and reads call-codec bytes by hand, independently of the library's own codec, so tests
// state the wire format rather than restate the code under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::bridge::testing {

class WireBytes {
 public:
  WireBytes& u8(uint8_t value) { return raw(&value, 1); }
  WireBytes& boolean(bool value) { return u8(value ? 1 : 0); }
  WireBytes& i32(int32_t value) { return raw(&value, 4); }
  WireBytes& u32(uint32_t value) { return raw(&value, 4); }
  WireBytes& i64(int64_t value) { return raw(&value, 8); }
  WireBytes& u64(uint64_t value) { return raw(&value, 8); }
  WireBytes& f64(double value) { return raw(&value, 8); }
  WireBytes& text(std::string_view value) {
    i32(static_cast<int32_t>(value.size()));
    return raw(value.data(), value.size());
  }
  WireBytes& absent() { return u8(0); }
  WireBytes& some_text(std::string_view value) { return u8(1).text(value); }
  WireBytes& append(const WireBytes& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    return *this;
  }
  WireBytes& raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads a reply or an encoded value field by field; throws when the bytes run out.
class WireCursor {
 public:
  explicit WireCursor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  uint8_t u8() { return take<uint8_t>(); }
  bool boolean() { return u8() != 0; }
  int32_t i32() { return take<int32_t>(); }
  uint32_t u32() { return take<uint32_t>(); }
  int64_t i64() { return take<int64_t>(); }
  uint64_t u64() { return take<uint64_t>(); }
  double f64() { return take<double>(); }
  std::string text() {
    const auto length = static_cast<size_t>(i32());
    need(length);
    std::string value(reinterpret_cast<const char*>(bytes_.data() + position_), length);
    position_ += length;
    return value;
  }
  std::optional<std::string> optional_text() {
    if (!boolean()) return std::nullopt;
    return text();
  }
  bool at_end() const { return position_ == bytes_.size(); }
  size_t position() const { return position_; }

 private:
  template <class T>
  T take() {
    need(sizeof(T));
    T value;
    std::memcpy(&value, bytes_.data() + position_, sizeof(T));
    position_ += sizeof(T);
    return value;
  }
  void need(size_t n) const {
    if (bytes_.size() - position_ < n) throw std::out_of_range("reply ended early");
  }
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

// The ApiError of an error reply (action byte 1 already read).
struct ApiErrorReply {
  std::string code;
  std::string message;
  std::string details;
  bool retryable = false;
};
inline ApiErrorReply read_api_error(WireCursor& cursor) {
  ApiErrorReply error;
  error.code = cursor.text();
  error.message = cursor.text();
  error.details = cursor.text();
  error.retryable = cursor.boolean();
  return error;
}

}  // namespace korvale::bridge::testing
