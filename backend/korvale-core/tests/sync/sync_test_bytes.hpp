// Byte helpers shared by the sync tests: hex in and out, fixed ids and keys.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <expected>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "digest/digest.hpp"
#include "error/core_error.hpp"
#include "ids/uuid.hpp"

namespace korvale::sync::testing {

inline std::vector<uint8_t> from_hex(std::string_view hex) {
  std::vector<uint8_t> out;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int high = -1;
  for (const char c : hex) {
    const int v = value(c);
    if (v < 0) continue;  // spaces between bytes
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::string hex(const auto& bytes) {
  return digest::to_hex(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

template <size_t N>
std::array<uint8_t, N> array_from_hex(std::string_view text) {
  const auto bytes = from_hex(text);
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N && i < bytes.size(); ++i) out[i] = bytes[i];
  return out;
}

inline ids::UuidBytes uuid(std::string_view text) {
  return *ids::parse_uuid(text);
}

// 00 01 02 ... 1f
inline std::array<uint8_t, 32> counting_key() {
  std::array<uint8_t, 32> key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  return key;
}

inline std::vector<uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace korvale::sync::testing

namespace korvale {
// Readable CoreError values in failed expectations.
inline void PrintTo(const CoreError& error, std::ostream* out) {
  *out << code_text(error.kind) << " \"" << error.message << "\" " << error.details.dump();
}
}  // namespace korvale

namespace korvale::sync::testing {
// The call failed with exactly this error.
template <class T>
::testing::AssertionResult failed_with(const std::expected<T, CoreError>& result,
                                       const CoreError& expected) {
  if (result) return ::testing::AssertionFailure() << "succeeded";
  if (result.error() == expected) return ::testing::AssertionSuccess();
  std::ostringstream out;
  PrintTo(result.error(), &out);
  return ::testing::AssertionFailure() << "failed with " << out.str();
}
}  // namespace korvale::sync::testing
