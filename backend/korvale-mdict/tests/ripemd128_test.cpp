#include "ripemd128.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mdict_text.hpp"

namespace korvale::mdict {
namespace {

std::string hex(const Ripemd128Digest& digest) {
  return lower_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The published test vectors of RIPEMD-128; their lengths cross the padding edges at
// 56 and 64 bytes and several blocks.
TEST(Ripemd128, MatchesThePublishedVectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "cdf26213a150dc3ecb610f18f6b38b46"},
      {"a", "86be7afa339d0fc7cfc785e72f578d33"},
      {"abc", "c14a12199c66e4ba84636b0f69144c77"},
      {"message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
      {"abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "a1aa0689d0fafa2ddc22e88b49133a06"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d1e959eb179c911faea4624c60c5c702"},
      {repeat("1234567890", 8), "3f45ef194732c2dbb2c4a2c769795fa3"},
      {std::string(1'000'000, 'a'), "4a7f5723f954eba1216c9d8f6320431f"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(hex(ripemd128(input)), expected) << input.size() << " bytes";
  }
}

}  // namespace
}  // namespace korvale::mdict
