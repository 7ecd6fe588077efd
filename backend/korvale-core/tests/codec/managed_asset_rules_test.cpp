#include <gtest/gtest.h>

#include <functional>

#include "library/managed_asset_binding.hpp"

namespace korvale::library {
namespace {

const std::string kHash(64, 'c');
constexpr const char* kUuid = "018f3e4c-0000-7000-8000-000000000001";

ManagedAssetBinding media() {
  return ManagedAssetBinding{
      "source:1",
      1,
      ManagedAssetKind::Media,
      "a.mp3",
      "audio/mpeg",
      0,
      kHash,
      10,
      ManagedAssetAssociation{kUuid, std::nullopt, std::nullopt, std::nullopt}};
}

struct RuleCase {
  const char* name;
  std::function<void(ManagedAssetBinding&)> change;
  const char* message;  // nullptr: passes
  const char* field;
};

TEST(ManagedAssetRules, BindingRulesInOrder) {
  const RuleCase cases[] = {
      {"valid media", [](auto&) {}, nullptr, ""},
      {"empty asset id", [](auto& b) { b.assetId = ""; }, "云资产绑定无效", "binding"},
      {"asset id starting with a colon", [](auto& b) { b.assetId = ":a"; }, "云资产绑定无效",
       "binding"},
      {"asset id of 129 bytes", [](auto& b) { b.assetId = std::string(129, 'a'); },
       "云资产绑定无效", "binding"},
      {"revision 0", [](auto& b) { b.revision = 0; }, "云资产绑定无效", "binding"},
      {"negative time", [](auto& b) { b.createdAtMs = -1; }, "云资产绑定无效", "binding"},
      {"latest time", [](auto& b) { b.createdAtMs = 8'640'000'000'000'000; }, nullptr, ""},
      {"upper-case hash", [](auto& b) { b.contentHash = std::string(64, 'C'); }, "云资产绑定无效",
       "binding"},
      {"size of 256 GiB", [](auto& b) { b.fileSizeBytes = kMaxAssetFileSize; }, nullptr, ""},
      {"size beyond 256 GiB", [](auto& b) { b.fileSizeBytes = kMaxAssetFileSize + 1; },
       "云资产绑定无效", "binding"},
      {"name of two dots", [](auto& b) { b.displayName = ".."; }, "云资产绑定无效", "binding"},
      {"name with a slash", [](auto& b) { b.displayName = "a/b"; }, "云资产绑定无效", "binding"},
      {"name with a dot inside", [](auto& b) { b.displayName = "a.b"; }, nullptr, ""},
      {"name with an ideographic space", [](auto& b) { b.displayName = "a\u3000"; },
       "云资产绑定无效", "binding"},
      {"name with delete", [](auto& b) { b.displayName = "a\x7f"; }, "云资产绑定无效", "binding"},
      {"media type with capital", [](auto& b) { b.mediaType = "Audio/mpeg"; }, "云资产绑定无效",
       "binding"},
      {"media type without subtype", [](auto& b) { b.mediaType = "audio/"; }, "云资产绑定无效",
       "binding"},
      {"media type with two slashes", [](auto& b) { b.mediaType = "audio/mpeg/x"; },
       "云资产绑定无效", "binding"},
      {"media type with suffix", [](auto& b) { b.mediaType = "application/vnd.a+json"; }, nullptr,
       ""},
      {"revision beyond i64", [](auto& b) { b.revision = 9223372036854775808u; }, "asset revision",
       ""},
      {"media with a track", [](auto& b) { b.association.subtitleTrackId = kUuid; },
       "云资产类型与关联字段不匹配", "binding.association"},
      {"subtitle with a dictionary",
       [](auto& b) {
         b.kind = ManagedAssetKind::Subtitle;
         b.association.subtitleTrackId = kUuid;
         b.association.dictionaryId = "d";
       },
       "云资产类型与关联字段不匹配", "binding.association"},
      {"dictionary with blank id",
       [](auto& b) {
         b.kind = ManagedAssetKind::Dictionary;
         b.association = {std::nullopt, std::nullopt, std::nullopt, " d"};
       },
       "云资产类型与关联字段不匹配", "binding.association"},
      {"dictionary with plain id",
       [](auto& b) {
         b.kind = ManagedAssetKind::Dictionary;
         b.association = {std::nullopt, std::nullopt, std::nullopt, "oxford"};
       },
       nullptr, ""},
      {"empty association", [](auto& b) { b.association = {}; }, "云资产类型与关联字段不匹配",
       "binding.association"},
      {"source id of a word", [](auto& b) { b.association.sourceId = "word"; }, "必须是 UUID",
       "sourceId"},
      {"source id of blanks", [](auto& b) { b.association.sourceId = "   "; }, "云资产关联标识无效",
       "sourceId"},
      {"recording without a uuid attempt",
       [](auto& b) {
         b.kind = ManagedAssetKind::SelectedRecording;
         b.association.pronunciationAttemptId = "x";
       },
       "必须是 UUID", "pronunciationAttemptId"},
  };
  for (const auto& c : cases) {
    auto binding = media();
    c.change(binding);
    const auto checked = check_binding(binding);
    if (!c.message) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().message;
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().message, c.message) << c.name;
    if (*c.field) {
      EXPECT_EQ(checked.error().code(), "INVALID_ARGUMENT") << c.name;
      EXPECT_EQ(checked.error().details, (nlohmann::json{{"field", c.field}})) << c.name;
    } else {
      EXPECT_EQ(checked.error().code(), "DATABASE_OPERATION_FAILED") << c.name;
    }
  }
}

TEST(ManagedAssetRules, ManifestRules) {
  EXPECT_TRUE(check_manifest_ref(std::nullopt));
  EXPECT_TRUE(check_manifest_ref(AssetManifestRef{1, kHash}));
  for (const auto& bad : {AssetManifestRef{2, kHash}, AssetManifestRef{1, std::string(64, 'C')},
                          AssetManifestRef{1, std::string(63, 'c')}}) {
    const auto checked = check_manifest_ref(bad);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "资产 manifest 引用无效");
    EXPECT_EQ(checked.error().details["field"], "manifest");
  }
}

}  // namespace
}  // namespace korvale::library
