#include "wire/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvale::bridge::wire {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

class Utf8Validation : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, AcceptsOnlyWellFormedSequences) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Wire, Utf8Validation,
    ::testing::Values(
        Utf8Case{"empty", "", true}, Utf8Case{"ascii", "abc", true},
        Utf8Case{"two bytes", "\xC3\xA9", true}, Utf8Case{"three bytes", "\xE8\xAF\x8D", true},
        Utf8Case{"four bytes", "\xF0\x9F\x98\x80", true},
        Utf8Case{"largest code point", "\xF4\x8F\xBF\xBF", true},
        Utf8Case{"noncharacter", "\xEF\xBF\xBF", true}, Utf8Case{"lone FF", "\xFF", false},
        Utf8Case{"lone continuation", "\x80", false},
        Utf8Case{"overlong two bytes", "\xC0\xAF", false},
        Utf8Case{"overlong three bytes", "\xE0\x80\xAF", false},
        Utf8Case{"overlong four bytes", "\xF0\x80\x80\xAF", false},
        Utf8Case{"surrogate", "\xED\xA0\x80", false},
        Utf8Case{"above U+10FFFF", "\xF4\x90\x80\x80", false},
        Utf8Case{"F5 lead", "\xF5\x80\x80\x80", false}, Utf8Case{"truncated", "\xE8\xAF", false},
        Utf8Case{"bad trail", "\xE8\x41\x8D", false}));

}  // namespace
}  // namespace korvale::bridge::wire
