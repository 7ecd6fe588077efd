#include "digest/digest.hpp"

#include <gtest/gtest.h>

namespace korvale::digest {
namespace {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(blake3_hex("abc"), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, IncrementalHashingMatchesOneShot) {
  Blake3 hasher;
  hasher.update("a").update("bc");
  EXPECT_EQ(hasher.finish(), blake3("abc"));
  Sha256 sha;
  sha.update("ab").update("c");
  EXPECT_EQ(sha.finish(), sha256("abc"));
}

TEST(Digest, LowerHex64) {
  EXPECT_TRUE(is_lower_hex64(blake3_hex("x")));
  EXPECT_FALSE(is_lower_hex64(std::string(64, 'A')));
  EXPECT_FALSE(is_lower_hex64(std::string(63, 'a')));
}

}  // namespace
}  // namespace korvale::digest
