#include <gtest/gtest.h>

#include "codec/json_text.hpp"
#include "codec/record_json.hpp"
#include "learning/example_source_removal.hpp"
#include "library/recording_policy_records.hpp"

namespace korvale {
namespace {

using namespace library;

constexpr const char* kSource = "018f3e4c-0000-7000-8000-000000000001";
constexpr const char* kAttempt = "018f3e4c-0000-7000-8000-000000000002";
const std::string kRemovalKey = std::string(kRemovedSourceKeyPrefix) + kSource;

std::string removal(const std::string& source, int64_t through, const std::string& extra = "") {
  return R"({"schemaVersion":1,"sourceId":")" + source + R"(","throughCreatedAtMs":)" +
         std::to_string(through) + extra + "}";
}

TEST(RecordingPolicyRecords, RemovalValidity) {
  struct Case {
    const char* name;
    std::string key;
    std::optional<std::string> value;
    bool valid;
  };
  const Case cases[] = {
      {"valid", kRemovalKey, removal(kSource, 100), true},
      {"array form", kRemovalKey, std::string(R"([1,")") + kSource + R"(",100])", true},
      {"through equal to the bound", kRemovalKey, removal(kSource, 500), true},
      {"through after the bound", kRemovalKey, removal(kSource, 501), false},
      {"negative through", kRemovalKey, removal(kSource, -1), false},
      {"source in another case", kRemovalKey, removal("018F3E4C-0000-7000-8000-000000000001", 1),
       false},
      {"version 2", kRemovalKey,
       R"({"schemaVersion":2,"sourceId":")" + std::string(kSource) + R"(","throughCreatedAtMs":1})",
       false},
      {"extra key", kRemovalKey, removal(kSource, 1, R"(,"note":"x")"), false},
      {"key without suffix", std::string(kRemovedSourceKeyPrefix), removal("", 1), false},
      {"no value", kRemovalKey, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto read = read_recording_removal_rule(c.key, c.value, 500);
    EXPECT_EQ(read.has_value(), c.valid) << c.name;
    if (!read) {
      EXPECT_EQ(read.error().message, "录音处理规则无效") << c.name;
      EXPECT_EQ(read.error().code(), "INVALID_ARGUMENT");
      EXPECT_EQ(read.error().details, nlohmann::json::object());
    }
  }
  EXPECT_TRUE(removal_covers(removal(kSource, 100), kSource, 100));
  EXPECT_FALSE(removal_covers(removal(kSource, 100), kSource, 101));
  EXPECT_FALSE(removal_covers(removal(kSource, 100, R"(,"note":"x")"), kSource, 1));
  EXPECT_FALSE(removal_covers(removal(kSource, 100), "other", 1));
}

ManagedAssetBinding recording(uint64_t revision) {
  return ManagedAssetBinding{
      std::string("recording:") + kAttempt,
      revision,
      ManagedAssetKind::SelectedRecording,
      "take.m4a",
      "audio/mp4",
      10,
      std::string(64, 'a'),
      5,
      ManagedAssetAssociation{kSource, std::nullopt, kAttempt, std::nullopt}};
}

std::string resolution_text(const ManagedAssetBinding& previous,
                            const ManagedAssetBinding& binding) {
  RecordingResolution resolution{1, previous, binding, AssetManifestRef{1, std::string(64, 'b')}};
  return codec::to_json_text(resolution);
}

TEST(RecordingPolicyRecords, ResolutionValidity) {
  const std::string key = std::string(kResolvedAssetKeyPrefix) + "recording:" + kAttempt;
  auto renamed = recording(2);
  renamed.displayName = "other.m4a";
  auto media_previous = recording(2);
  media_previous.kind = ManagedAssetKind::Media;
  std::string unknown_inside = resolution_text(recording(2), recording(3));
  unknown_inside.insert(unknown_inside.find(R"("binding":{)") + 11, R"("future":1,)");
  std::string unknown_beside = resolution_text(recording(2), recording(3));
  unknown_beside.insert(1, R"("future":1,)");
  struct Case {
    const char* name;
    std::string value;
    bool valid;
  };
  const Case cases[] = {
      {"revisions 2 and 3", resolution_text(recording(2), recording(3)), true},
      {"equal revisions", resolution_text(recording(3), recording(3)), false},
      {"another display name", resolution_text(renamed, recording(3)), false},
      {"previous of kind media", resolution_text(media_previous, recording(3)), false},
      {"unknown key inside binding", unknown_inside, true},
      {"unknown key beside binding", unknown_beside, false},
  };
  for (const auto& c : cases) {
    const auto read = read_recording_resolution_rule(key, c.value);
    EXPECT_EQ(read.has_value(), c.valid) << c.name << (read ? "" : ": " + read.error().message);
  }
  auto wrong_key =
      read_recording_resolution_rule(std::string(kResolvedAssetKeyPrefix) + "recording:x",
                                     resolution_text(recording(2), recording(3)));
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.error().message, "录音处理规则无效");
}

TEST(ExampleSourceRemovalRecord, Validity) {
  const std::string key = std::string(learning::kRemovedExampleSourceKeyPrefix) + "any";
  auto rule = [](const std::vector<std::string>& titles) {
    return codec::to_json_text(learning::ExampleSourceRemoval{1, titles, 10});
  };
  struct Case {
    const char* name;
    std::string value;
    bool valid;
  };
  const Case cases[] = {
      {"32 titles of 512 bytes", rule(std::vector<std::string>(32, std::string(512, 't'))), true},
      {"33 titles", rule(std::vector<std::string>(33, "t")), false},
      {"no titles", rule({}), false},
      {"blank title", rule({"   "}), false},
      {"title ending in a blank", rule({"t "}), false},
      {"title of 513 bytes", rule({std::string(513, 't')}), false},
      {"through after the bound", R"({"schemaVersion":1,"titles":["t"],"throughCreatedAtMs":11})",
       false},
      {"extra key", R"({"schemaVersion":1,"titles":["t"],"throughCreatedAtMs":1,"x":1})", false},
  };
  for (const auto& c : cases) {
    const auto read = learning::read_example_source_removal_rule(key, c.value, 10);
    EXPECT_EQ(read.has_value(), c.valid) << c.name;
    if (!read) {
      EXPECT_EQ(read.error().message, "例句来源清理规则无效") << c.name;
    }
  }
  EXPECT_FALSE(learning::read_example_source_removal_rule(learning::kRemovedExampleSourceKeyPrefix,
                                                          rule({"t"}), 10));
  EXPECT_FALSE(learning::read_example_source_removal_rule(key, std::nullopt, 10));
}

}  // namespace
}  // namespace korvale
