#include <gtest/gtest.h>

#include "digest/digest.hpp"
#include "sync_store_fixture.hpp"
#include "sync_test_bytes.hpp"

namespace korvale::sync {
namespace {

using asset_crypto::AssetDomain;
using testing::create_workspace;
using testing::Device;
using testing::failed_with;

CoreError reason(std::string_view code, std::string message) {
  return CoreError::make(ErrorKind::InvalidArgument, std::move(message))
      .with_details({{"reason", std::string(code)}});
}

class AssetCommands : public ::testing::Test {
 protected:
  korvale::testing::TempDir dir_;
  Device a_{dir_.file("a.db")};
  Device b_{dir_.file("b.db")};
};

TEST_F(AssetCommands, TheLockComesFirst) {
  std::vector<uint8_t> plaintext;
  EXPECT_TRUE(
      failed_with(a_.sync().seal_asset_object(AssetDomain::Manifest, "", std::move(plaintext)),
                  reason("SYNC_LOCKED", "同步工作区尚未解锁")));
  EXPECT_TRUE(failed_with(a_.sync().open_asset_object(AssetDomain::Manifest, "", {}),
                          reason("SYNC_LOCKED", "同步工作区尚未解锁")));
  EXPECT_TRUE(failed_with(a_.sync().derive_asset_opaque_object_id(AssetDomain::Manifest, ""),
                          reason("SYNC_LOCKED", "同步工作区尚未解锁")));
}

TEST_F(AssetCommands, AnotherDeviceOfTheWorkspaceOpensWhatOneSealed) {
  const auto keys = create_workspace(a_);
  ASSERT_TRUE(b_.sync().restore_workspace(keys.recovery_code, keys.marker, testing::kNow));
  std::vector<uint8_t> plaintext(5000, 0x42);
  const auto digest = digest::to_hex(digest::sha256(plaintext));
  auto copy = plaintext;
  auto sealed =
      a_.sync().seal_asset_object(AssetDomain::ContentChunk, std::string(digest), std::move(copy));
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(*b_.sync().derive_asset_opaque_object_id(AssetDomain::ContentChunk, digest),
            sealed->opaque_object_id);
  auto opened = b_.sync().open_asset_object(AssetDomain::ContentChunk, sealed->opaque_object_id,
                                            sealed->envelope);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plaintext);

  auto tampered = sealed->envelope;
  tampered[200] ^= 1;
  auto other_version = sealed->envelope;
  other_version[8] = 2;
  struct Case {
    const char* name;
    AssetDomain domain;
    std::string id;
    std::vector<uint8_t> envelope;
    CoreError error;
  };
  const Case cases[] = {
      {"108 bytes", AssetDomain::ContentChunk, sealed->opaque_object_id, std::vector<uint8_t>(108),
       reason("INVALID_ASSET_ENVELOPE", "资产加密对象长度无效")},
      {"over the manifest limit", AssetDomain::Manifest, sealed->opaque_object_id,
       std::vector<uint8_t>(8'388'717),
       reason("ASSET_OBJECT_TOO_LARGE", "资产加密对象超过协议上限")},
      {"tampered", AssetDomain::ContentChunk, sealed->opaque_object_id, tampered,
       reason("ASSET_AUTHENTICATION_FAILED", "资产加密对象认证失败")},
      {"version 2", AssetDomain::ContentChunk, sealed->opaque_object_id, other_version,
       reason("UNSUPPORTED_ASSET_ENVELOPE_VERSION", "资产加密对象版本尚不支持")},
      {"opened as manifest", AssetDomain::Manifest, sealed->opaque_object_id, sealed->envelope,
       reason("ASSET_DOMAIN_MISMATCH", "资产加密对象格式或绑定无效")},
      {"malformed id", AssetDomain::ContentChunk, "x", sealed->envelope,
       reason("INVALID_ASSET_OBJECT_ID", "资产对象 ID 无效")},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(failed_with(b_.sync().open_asset_object(c.domain, c.id, c.envelope), c.error))
        << c.name;
  }
  Device elsewhere(dir_.file("c.db"));
  create_workspace(elsewhere);
  EXPECT_TRUE(
      failed_with(elsewhere.sync().open_asset_object(AssetDomain::ContentChunk,
                                                     sealed->opaque_object_id, sealed->envelope),
                  reason("ASSET_WORKSPACE_MISMATCH", "资产加密对象格式或绑定无效")));
}

TEST_F(AssetCommands, SealingChecksSizeAndDigest) {
  create_workspace(a_);
  const auto seal = [&](AssetDomain domain, std::vector<uint8_t> plaintext, std::string digest) {
    return a_.sync().seal_asset_object(domain, std::move(digest), std::move(plaintext));
  };
  const CoreError range = reason("ASSET_OBJECT_TOO_LARGE", "资产加密明文长度超出协议范围");
  EXPECT_TRUE(failed_with(seal(AssetDomain::Manifest, {}, ""), range));
  EXPECT_TRUE(failed_with(seal(AssetDomain::Manifest, std::vector<uint8_t>(8'388'609), ""), range));
  EXPECT_TRUE(failed_with(seal(AssetDomain::Manifest, {1}, std::string(64, 'A')),
                          reason("INVALID_ASSET_SHA256", "资产明文摘要无效")));
  EXPECT_TRUE(failed_with(seal(AssetDomain::Manifest, {1}, std::string(64, 'a')),
                          reason("ASSET_PLAINTEXT_DIGEST_MISMATCH", "资产明文摘要无效")));
  EXPECT_TRUE(failed_with(a_.sync().derive_asset_opaque_object_id(AssetDomain::Manifest, "abc"),
                          reason("INVALID_ASSET_SHA256", "资产明文摘要无效")));
}

}  // namespace
}  // namespace korvale::sync
