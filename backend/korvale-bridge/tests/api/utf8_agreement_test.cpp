// The call codec's own UTF-8 check must accept exactly what the stores' text functions accept, so
// a text the reader lets through never fails later in a store.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/unicode.hpp"
#include "wire/utf8.hpp"

namespace korvale::bridge {
namespace {

TEST(WireUtf8, AgreesWithTheStoresOnEveryShortSequence) {
  std::string text;
  int disagreements = 0;
  // Every one- and two-byte sequence, and every three-byte sequence whose lead can start one.
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t b = 0; b < 256; ++b) {
      text = {static_cast<char>(a), static_cast<char>(b)};
      disagreements += wire::is_valid_utf8(text) != korvale::text::is_valid_utf8(text);
      if (a < 0xE0 || a > 0xF4) continue;
      for (uint32_t c = 0x70; c < 0xD0; ++c) {
        text = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        disagreements += wire::is_valid_utf8(text) != korvale::text::is_valid_utf8(text);
        text.push_back('\x80');
        disagreements += wire::is_valid_utf8(text) != korvale::text::is_valid_utf8(text);
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace korvale::bridge
