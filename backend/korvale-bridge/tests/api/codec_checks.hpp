// Runs values through the library's call codec for the record tests: the bytes a value encodes
// to, the value some bytes decode to, and the fault text of bytes the decoder refuses.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call/wire_buffers.hpp"
#include "wire/codec.hpp"
#include "wire_bytes.hpp"

namespace korvale::bridge::testing {

template <class T>
std::vector<uint8_t> encoded(const T& value) {
  wire::Writer writer;
  wire::encode(writer, value);
  auto bytes = take_reply(writer);
  return {bytes.data(), bytes.data() + bytes.length()};
}

// Decodes from the start of `bytes`; `consumed` receives how many bytes were read.
template <class T>
T decoded(const std::vector<uint8_t>& bytes, size_t* consumed = nullptr) {
  wire::Reader reader(bytes.data(), bytes.size());
  T value = wire::decode<T>(reader);
  if (consumed) *consumed = reader.position();
  return value;
}

// Decodes a value that must take every byte.
template <class T>
T decoded(const WireBytes& bytes) {
  size_t consumed = 0;
  T value = decoded<T>(bytes.bytes(), &consumed);
  EXPECT_EQ(consumed, bytes.size()) << "every byte is read";
  return value;
}

// The text of the fault the decoder raises, or "no fault".
template <class T>
std::string decode_fault(const WireBytes& bytes) {
  try {
    decoded<T>(bytes.bytes());
  } catch (const wire::Fault& fault) {
    return fault.what();
  }
  return "no fault";
}

}  // namespace korvale::bridge::testing
