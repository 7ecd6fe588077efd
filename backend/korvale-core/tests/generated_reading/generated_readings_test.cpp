#include "generated_reading/generated_readings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "temp_dir.hpp"

namespace korvale::generated_reading {
namespace {

GeneratedReadingRecord reading(std::string id, int64_t created_ms, std::string wordbook = "wb") {
  GeneratedReadingRecord record;
  record.summary.id = std::move(id);
  record.summary.wordbookId = std::move(wordbook);
  record.summary.title = "标题";
  record.summary.topic = "travel";
  record.summary.summary = "摘要";
  record.summary.createdMs = created_ms;
  record.summary.targetWordsJson = R"(["harbour"])";
  record.summary.wordCount = 120;
  record.contentJson = R"({"paragraphs":["..."]})";
  return record;
}

std::vector<std::string> ids(const std::vector<GeneratedReadingSummary>& page) {
  std::vector<std::string> out;
  for (const auto& s : page) out.push_back(s.id);
  return out;
}

class GeneratedReadingsTest : public ::testing::Test {
 protected:
  std::vector<GeneratedReadingSummary> list(bool archived, std::optional<int64_t> before = {},
                                            std::optional<std::string> before_id = {},
                                            const std::string& wordbook = "wb") {
    auto page = list_generated_readings(path_, wordbook, archived, before, before_id);
    EXPECT_TRUE(page);
    return page.value_or(std::vector<GeneratedReadingSummary>{});
  }
  testing::TempDir dir_;
  std::string path_ = dir_.file("generated-readings-v1/scope/library.sqlite");
};

TEST_F(GeneratedReadingsTest, SaveChecksEveryLimitBeforeOpeningTheFile) {
  using Edit = std::function<void(GeneratedReadingRecord&)>;
  const std::pair<const char*, Edit> refused[] = {
      {"empty id", [](auto& r) { r.summary.id = ""; }},
      {"81-byte id", [](auto& r) { r.summary.id = std::string(81, 'i'); }},
      {"81-byte wordbook", [](auto& r) { r.summary.wordbookId = std::string(81, 'w'); }},
      {"empty title", [](auto& r) { r.summary.title = ""; }},
      {"801-byte title", [](auto& r) { r.summary.title = std::string(801, 't'); }},
      {"1,201-byte summary", [](auto& r) { r.summary.summary = std::string(1'201, 's'); }},
      {"12,001-byte target words",
       [](auto& r) { r.summary.targetWordsJson = std::string(12'001, 'x'); }},
      {"negative time", [](auto& r) { r.summary.createdMs = -1; }},
      {"2,001 words", [](auto& r) { r.summary.wordCount = 2'001; }},
      {"content array", [](auto& r) { r.contentJson = "[]"; }},
      {"content not JSON", [](auto& r) { r.contentJson = "{"; }},
      {"content over 200,000 bytes",
       [](auto& r) { r.contentJson = R"({"a":")" + std::string(200'000, 'a') + R"("})"; }},
  };
  for (const auto& [name, edit] : refused) {
    auto record = reading("r", 1);
    edit(record);
    EXPECT_FALSE(save_generated_reading(path_, record)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "generated-readings-v1"));

  auto edge = reading(std::string(80, 'i'), 0, "");
  edge.summary.title = "t";
  edge.summary.wordCount = 2'000;
  edge.contentJson = "{}";
  edge.summary.topic = std::string(5'000, 'p');  // the topic has no limit
  ASSERT_TRUE(save_generated_reading(path_, edge));
  auto loaded = load_generated_reading(path_, "", edge.summary.id);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, edge);
}

TEST_F(GeneratedReadingsTest, SavingAKnownIdKeepsTheFirstCopyAndIgnoresProgressAndArchive) {
  auto first = reading("r1", 10);
  first.summary.progress = 50;
  first.summary.archived = true;
  ASSERT_TRUE(save_generated_reading(path_, first));
  auto second = reading("r1", 20, "other-scope");
  second.contentJson = R"({"changed":true})";
  ASSERT_TRUE(save_generated_reading(path_, second));

  auto loaded = load_generated_reading(path_, "wb", "r1");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->contentJson, first.contentJson);
  EXPECT_EQ((*loaded)->summary.progress, 0u);
  EXPECT_FALSE((*loaded)->summary.archived);
  EXPECT_FALSE(load_generated_reading(path_, "other-scope", "r1").value());
  EXPECT_FALSE(load_generated_reading(path_, "wb", "missing").value());
}

TEST_F(GeneratedReadingsTest, ProgressIsClampedAndArchiveMovesBetweenLists) {
  ASSERT_TRUE(save_generated_reading(path_, reading("r1", 10)));
  ASSERT_TRUE(save_generated_reading_progress(path_, "wb", "r1", 250));
  ASSERT_TRUE(save_generated_reading_progress(path_, "other", "r1", 7));  // another scope: no row
  EXPECT_EQ(load_generated_reading(path_, "wb", "r1").value()->summary.progress, 100u);

  ASSERT_TRUE(archive_generated_reading(path_, "wb", "r1", true));
  EXPECT_TRUE(list(false).empty());
  EXPECT_EQ(ids(list(true)), std::vector<std::string>{"r1"});
  ASSERT_TRUE(archive_generated_reading(path_, "wb", "r1", false));
  EXPECT_EQ(ids(list(false)), std::vector<std::string>{"r1"});
  ASSERT_TRUE(archive_generated_reading(path_, "wb", "never-saved", true));
  EXPECT_TRUE(list(true).empty());
}

TEST_F(GeneratedReadingsTest, ThirtyOneReadingsPageAsThirtyAndOne) {
  // Two share the oldest time, so the page boundary falls between equal times.
  for (int i = 0; i < 31; ++i) {
    ASSERT_TRUE(save_generated_reading(
        path_, reading("r" + std::to_string(100 + i), i < 2 ? 1'000 : 1'000 + i)));
  }
  ASSERT_TRUE(save_generated_reading(path_, reading("elsewhere", 5'000, "wb2")));
  auto first = list(false);
  ASSERT_EQ(first.size(), 30u);
  EXPECT_EQ(first.front().id, "r130");
  EXPECT_EQ(first.back().id, "r101");
  auto second = list(false, first.back().createdMs, first.back().id);
  EXPECT_EQ(ids(second), std::vector<std::string>{"r100"});
  EXPECT_EQ(list(false, std::nullopt, "r120").size(), 30u);  // an id alone is ignored
  EXPECT_FALSE(list_generated_readings(path_, "wb", false, 2'000, std::nullopt));
}

TEST_F(GeneratedReadingsTest, EveryFunctionRefusesARelativePath) {
  const std::string relative = "generated-readings-v1/library.sqlite";
  EXPECT_FALSE(save_generated_reading(relative, reading("r", 1)));
  EXPECT_FALSE(load_generated_reading(relative, "wb", "r"));
  EXPECT_FALSE(list_generated_readings(relative, "wb", false, {}, {}));
  EXPECT_FALSE(archive_generated_reading(relative, "wb", "r", true));
  EXPECT_FALSE(save_generated_reading_progress(relative, "wb", "r", 1));
}

}  // namespace
}  // namespace korvale::generated_reading
