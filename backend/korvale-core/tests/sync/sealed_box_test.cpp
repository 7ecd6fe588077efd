#include "sync/crypto/sealed_box.hpp"

#include <gtest/gtest.h>

#include "sync_test_bytes.hpp"

namespace korvale::sync::crypto {
namespace {

using sync::testing::counting_key;
using sync::testing::from_hex;
using sync::testing::hex;
using sync::testing::uuid;

struct HkdfCase {
  const char* name;
  const char* ikm;
  const char* salt;
  const char* info;
  size_t length;
  const char* okm;
};

class HkdfKnownAnswers : public ::testing::TestWithParam<HkdfCase> {};

// RFC 5869, appendix A, test cases 1 to 3.
TEST_P(HkdfKnownAnswers, MatchTheRfc) {
  const auto& c = GetParam();
  std::vector<uint8_t> out(c.length);
  ASSERT_TRUE(hkdf_sha256(from_hex(c.salt), from_hex(c.ikm), from_hex(c.info), out));
  EXPECT_EQ(hex(out), c.okm);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc5869, HkdfKnownAnswers,
    ::testing::Values(
        HkdfCase{"basic", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b",
                 "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
                 "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185"
                 "865"},
        HkdfCase{
            "long inputs",
            "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20212223242526272"
            "8292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
            "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f80818283848586878"
            "8898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
            "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d"
            "8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
            82,
            "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271c"
            "b41c65e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        HkdfCase{"no salt or info", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
                 "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a9"
                 "6c8"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

const Id16 kWorkspace = uuid("0190a000-0000-7000-8000-000000000001");
const Id16 kEpoch = uuid("0190a000-0000-7000-8000-000000000002");
const Id16 kSegment = uuid("0190a000-0000-7000-8000-000000000003");
const Nonce kNonce = [] {
  Nonce nonce{};
  for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<uint8_t>(0xA0 + i);
  return nonce;
}();

std::vector<uint8_t> seal(std::span<const uint8_t> plaintext, const Nonce& nonce = kNonce) {
  std::vector<uint8_t> box;
  EXPECT_TRUE(seal_with_derived_key(counting_key(), kWorkspace, kSegmentKeyLabel, kEpoch, kSegment,
                                    nonce, sync::testing::bytes_of("header"), plaintext, box));
  return box;
}

TEST(SealedBox, OpensWithTheSameDerivationAndNothingElse) {
  const auto plaintext = sync::testing::bytes_of("an event batch");
  const auto box = seal(plaintext);
  ASSERT_EQ(box.size(), plaintext.size() + kTagSize);
  const auto root = counting_key();
  const auto aad = sync::testing::bytes_of("header");
  auto opened =
      open_with_derived_key(root, kWorkspace, kSegmentKeyLabel, kEpoch, kSegment, kNonce, aad, box);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plaintext);

  RootKey other_root = root;
  other_root[31] ^= 1;
  auto flipped = box;
  flipped[3] ^= 0x40;
  Nonce other_nonce = kNonce;
  other_nonce[0] ^= 1;
  struct Wrong {
    const char* name;
    RootKey root;
    Id16 salt, first, second;
    std::string_view label;
    Nonce nonce;
    std::vector<uint8_t> aad, box;
  };
  const Wrong cases[] = {
      {"root key", other_root, kWorkspace, kEpoch, kSegment, kSegmentKeyLabel, kNonce, aad, box},
      {"salt", root, kEpoch, kEpoch, kSegment, kSegmentKeyLabel, kNonce, aad, box},
      {"epoch", root, kWorkspace, kSegment, kSegment, kSegmentKeyLabel, kNonce, aad, box},
      {"segment", root, kWorkspace, kEpoch, kEpoch, kSegmentKeyLabel, kNonce, aad, box},
      {"label", root, kWorkspace, kEpoch, kSegment, kWorkspaceMarkerKeyLabel, kNonce, aad, box},
      {"nonce", root, kWorkspace, kEpoch, kSegment, kSegmentKeyLabel, other_nonce, aad, box},
      {"associated data", root, kWorkspace, kEpoch, kSegment, kSegmentKeyLabel, kNonce,
       sync::testing::bytes_of("headeR"), box},
      {"changed byte", root, kWorkspace, kEpoch, kSegment, kSegmentKeyLabel, kNonce, aad, flipped},
      {"shorter than the tag", root, kWorkspace, kEpoch, kSegment, kSegmentKeyLabel, kNonce, aad,
       std::vector<uint8_t>(box.begin(), box.begin() + 15)},
  };
  for (const auto& c : cases) {
    auto result =
        open_with_derived_key(c.root, c.salt, c.label, c.first, c.second, c.nonce, c.aad, c.box);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), kAuthenticationFailed) << c.name;
  }
}

TEST(SealedBox, AnEmptyPlaintextIsATagThatOpensToNothing) {
  const auto box = seal({});
  ASSERT_EQ(box.size(), kTagSize);
  auto opened = open_with_derived_key(counting_key(), kWorkspace, kSegmentKeyLabel, kEpoch,
                                      kSegment, kNonce, sync::testing::bytes_of("header"), box);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST(SealedBox, AnotherNonceGivesAnotherBox) {
  const auto plaintext = sync::testing::bytes_of("same");
  Nonce other = kNonce;
  other[23] ^= 0xFF;
  EXPECT_NE(seal(plaintext), seal(plaintext, other));
}

TEST(SealedBox, PurposeKeysSeparateEveryInput) {
  const auto root = counting_key();
  auto base = derive_purpose_key(root, kWorkspace, kSegmentKeyLabel, kEpoch, kSegment);
  auto swapped = derive_purpose_key(root, kWorkspace, kSegmentKeyLabel, kSegment, kEpoch);
  auto marker = derive_purpose_key(root, kWorkspace, kWorkspaceMarkerKeyLabel, kEpoch, kSegment);
  ASSERT_TRUE(base && swapped && marker);
  EXPECT_NE(base->bytes, swapped->bytes);
  EXPECT_NE(base->bytes, marker->bytes);
  // The info is the label followed by the two values, nothing between them.
  std::vector<uint8_t> info(kSegmentKeyLabel.begin(), kSegmentKeyLabel.end());
  info.insert(info.end(), kEpoch.begin(), kEpoch.end());
  info.insert(info.end(), kSegment.begin(), kSegment.end());
  std::array<uint8_t, 32> expected{};
  ASSERT_TRUE(hkdf_sha256(kWorkspace, root, info, expected));
  EXPECT_EQ(base->bytes, expected);
}

TEST(RootKeyCommitment, IsTheKnownAnswerAndDependsOnEveryBit) {
  const auto root = counting_key();
  EXPECT_EQ(hex(root_key_commitment(root)),
            "0afff9d6a7b5b07d82c29e55ff2a38e9a6c14e8f08bc3ab7d586dcd16411cde9");
  auto flipped = root;
  flipped[17] ^= 0x08;
  EXPECT_NE(root_key_commitment(flipped), root_key_commitment(root));
}

TEST(ConstantTimeEqual, ComparesLengthAndEveryByte) {
  const std::vector<uint8_t> a{1, 2, 3};
  EXPECT_TRUE(constant_time_equal(a, std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(constant_time_equal(a, std::vector<uint8_t>{1, 2, 4}));
  EXPECT_FALSE(constant_time_equal(a, std::vector<uint8_t>{1, 2}));
}

}  // namespace
}  // namespace korvale::sync::crypto
