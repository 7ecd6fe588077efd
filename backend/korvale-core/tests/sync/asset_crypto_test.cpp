#include "sync/crypto/asset_crypto.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "digest/digest.hpp"
#include "sync_test_bytes.hpp"

namespace korvale::sync::asset_crypto {
namespace {

using sync::testing::counting_key;
using sync::testing::uuid;

const ids::UuidBytes kWorkspace = uuid("0190a000-0000-7000-8000-000000000001");
const ids::UuidBytes kOtherWorkspace = uuid("0190a000-0000-7000-8000-0000000000ff");
const crypto::RootKey kRoot = counting_key();

std::vector<uint8_t> plaintext_of(size_t size, uint8_t fill = 0x5A) {
  return std::vector<uint8_t>(size, fill);
}

std::string sha_hex(const std::vector<uint8_t>& bytes) {
  return digest::to_hex(digest::sha256(bytes));
}

SealedAssetObject sealed(AssetDomain domain, std::vector<uint8_t> plaintext,
                         const ids::UuidBytes& workspace = kWorkspace) {
  const auto digest = sha_hex(plaintext);
  auto result = seal_asset_object(kRoot, workspace, domain, digest, std::move(plaintext));
  EXPECT_TRUE(result) << (result ? "" : result.error());
  return result ? std::move(*result) : SealedAssetObject{};
}

TEST(AssetCrypto, SealsDeterministicallyAndOpensBack) {
  const auto plaintext = plaintext_of(1000);
  const auto first = sealed(AssetDomain::ContentChunk, plaintext);
  const auto second = sealed(AssetDomain::ContentChunk, plaintext);
  EXPECT_EQ(first.envelope, second.envelope);
  EXPECT_EQ(first.opaque_object_id, second.opaque_object_id);
  EXPECT_EQ(first.envelope.size(), plaintext.size() + kEnvelopeOverhead);
  EXPECT_EQ(std::string(first.envelope.begin(), first.envelope.begin() + 8), "SEASSET1");
  EXPECT_TRUE(digest::is_lower_hex64(first.opaque_object_id));
  EXPECT_EQ(
      *derive_opaque_object_id(kRoot, kWorkspace, AssetDomain::ContentChunk, sha_hex(plaintext)),
      first.opaque_object_id);

  auto opened = open_asset_object(kRoot, kWorkspace, AssetDomain::ContentChunk,
                                  first.opaque_object_id, first.envelope);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plaintext);

  const auto manifest = sealed(AssetDomain::Manifest, plaintext);
  const auto elsewhere = sealed(AssetDomain::ContentChunk, plaintext, kOtherWorkspace);
  EXPECT_NE(manifest.opaque_object_id, first.opaque_object_id);
  EXPECT_NE(elsewhere.opaque_object_id, first.opaque_object_id);
  EXPECT_NE(manifest.envelope, first.envelope);
}

TEST(AssetCrypto, SealingWipesAndChecksThePlaintext) {
  const struct {
    const char* name;
    AssetDomain domain;
    size_t size;
    std::function<std::string(const std::vector<uint8_t>&)> digest;
    FailureCode code;
  } cases[] = {
      {"empty", AssetDomain::ContentChunk, 0, sha_hex, kObjectTooLarge},
      {"chunk over 16 MiB", AssetDomain::ContentChunk, kContentChunkLimit + 1, sha_hex,
       kObjectTooLarge},
      {"manifest over 8 MiB", AssetDomain::Manifest, kManifestLimit + 1, sha_hex, kObjectTooLarge},
      {"upper-case digest", AssetDomain::Manifest, 10,
       [](const auto& p) {
         auto text = sha_hex(p);
         for (auto& c : text) c = static_cast<char>(std::toupper(c));
         return text;
       },
       kInvalidSha256},
      {"63 digits", AssetDomain::Manifest, 10, [](const auto& p) { return sha_hex(p).substr(1); },
       kInvalidSha256},
      {"65 digits", AssetDomain::Manifest, 10, [](const auto& p) { return sha_hex(p) + "0"; },
       kInvalidSha256},
      {"another digest", AssetDomain::Manifest, 10,
       [](const auto&) { return std::string(64, 'a'); }, kDigestMismatch},
  };
  for (const auto& c : cases) {
    auto plaintext = plaintext_of(c.size);
    const auto digest = c.digest(plaintext);
    auto result = seal_asset_object(kRoot, kWorkspace, c.domain, digest, std::move(plaintext));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.code) << c.name;
  }
}

TEST(AssetCrypto, TheLargestPlaintextOfEachDomainSeals) {
  for (const auto& [domain, limit] : {std::pair{AssetDomain::ContentChunk, kContentChunkLimit},
                                      std::pair{AssetDomain::Manifest, kManifestLimit}}) {
    const auto object = sealed(domain, plaintext_of(limit, 1));
    EXPECT_EQ(object.envelope.size(), limit + kEnvelopeOverhead);
  }
}

struct OpenCase {
  const char* name;
  std::function<void(std::vector<uint8_t>& envelope, std::string& id, AssetDomain& domain)> change;
  FailureCode code;
};

class AssetOpening : public ::testing::TestWithParam<OpenCase> {};

TEST_P(AssetOpening, RefusesWithTheFirstFailingRule) {
  const auto& c = GetParam();
  auto object = sealed(AssetDomain::ContentChunk, plaintext_of(300));
  AssetDomain domain = AssetDomain::ContentChunk;
  c.change(object.envelope, object.opaque_object_id, domain);
  auto result =
      open_asset_object(kRoot, kWorkspace, domain, object.opaque_object_id, object.envelope);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), c.code);
}

// Seals the same plaintext under the right key and object id but with another nonce, which
// authenticates and must still be refused.
void reseal_with_other_nonce(std::vector<uint8_t>& envelope) {
  crypto::Nonce nonce{};
  std::copy(envelope.begin() + 68, envelope.begin() + 92, nonce.begin());
  nonce[0] ^= 1;
  std::copy(nonce.begin(), nonce.end(), envelope.begin() + 68);
  std::array<uint8_t, 32> object_id{};
  std::copy(envelope.begin() + 28, envelope.begin() + 60, object_id.begin());
  std::vector<uint8_t> info(kObjectKeyLabel.begin(), kObjectKeyLabel.end());
  info.push_back(1);
  info.push_back(1);
  info.insert(info.end(), object_id.begin(), object_id.end());
  crypto::SecretKey key;
  ASSERT_TRUE(crypto::hkdf_sha256(kWorkspace, kRoot, info, key.bytes));
  const auto plaintext = plaintext_of(300);
  ASSERT_TRUE(crypto::aead_encrypt(key, nonce, std::span(envelope).first(92), plaintext,
                                   envelope.data() + 92));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AssetOpening,
    ::testing::Values(
        OpenCase{"id in capitals",
                 [](auto&, auto& id, auto&) {
                   for (auto& c : id) c = static_cast<char>(std::toupper(c));
                 },
                 kInvalidObjectId},
        OpenCase{"107 bytes", [](auto& e, auto&, auto&) { e.resize(107); }, kInvalidEnvelope},
        OpenCase{"magic", [](auto& e, auto&, auto&) { e[0] = 'X'; }, kInvalidEnvelope},
        OpenCase{"reserved byte", [](auto& e, auto&, auto&) { e[11] = 1; }, kInvalidEnvelope},
        OpenCase{"version 2", [](auto& e, auto&, auto&) { e[8] = 2; }, kUnsupportedVersion},
        OpenCase{"opened as manifest",
                 [](auto&, auto&, auto& domain) { domain = AssetDomain::Manifest; },
                 kDomainMismatch},
        OpenCase{"another workspace",
                 [](auto& e, auto&, auto&) {
                   std::copy(kOtherWorkspace.begin(), kOtherWorkspace.end(), e.begin() + 12);
                 },
                 kWorkspaceMismatch},
        OpenCase{"another requested id",
                 [](auto&, auto& id, auto&) { id[0] = id[0] == 'a' ? 'b' : 'a'; },
                 kObjectIdMismatch},
        OpenCase{"length zero",
                 [](auto& e, auto&, auto&) { std::fill(e.begin() + 60, e.begin() + 68, 0); },
                 kObjectTooLarge},
        OpenCase{"length over the limit", [](auto& e, auto&, auto&) { e[61] = 0x02; },
                 kObjectTooLarge},
        OpenCase{"cut by one byte", [](auto& e, auto&, auto&) { e.pop_back(); }, kInvalidEnvelope},
        OpenCase{"one byte longer", [](auto& e, auto&, auto&) { e.push_back(0); },
                 kInvalidEnvelope},
        OpenCase{"changed ciphertext", [](auto& e, auto&, auto&) { e[100] ^= 1; },
                 kAuthenticationFailed},
        OpenCase{"changed tag", [](auto& e, auto&, auto&) { e.back() ^= 1; },
                 kAuthenticationFailed},
        OpenCase{"another nonce that authenticates",
                 [](auto& e, auto&, auto&) { reseal_with_other_nonce(e); }, kNonCanonicalNonce}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(AssetCrypto, DerivingChecksTheDigestText) {
  EXPECT_EQ(derive_opaque_object_id(kRoot, kWorkspace, AssetDomain::Manifest, "abc").error(),
            kInvalidSha256);
}

}  // namespace
}  // namespace korvale::sync::asset_crypto
