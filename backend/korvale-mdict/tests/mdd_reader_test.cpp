#include <gtest/gtest.h>

#include "mdict_fixture.hpp"

namespace korvale::mdict {
namespace {

using testing::MdictEntry;
using testing::WriterOptions;

using MddReader = MdictFixture;

std::string binary(size_t size, uint8_t seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed) % 251);
  return out;
}

// Keys as MDict stores them (backslashes, mixed case), resources larger than a block, and a
// resource that ends in zero bytes (fonts and many binary formats do).
std::vector<MdictEntry> sample_resources() {
  return {
      {"\\Images\\Apple.PNG", binary(3000, 1)},
      {"\\sound\\a.mp3", binary(700, 2)},
      {"\\sound\\b.mp3", binary(10, 3)},
      {"\\style.css", "body { color: red }"},
      {"\\字体\\宋体.ttf", std::string("font\0\0\0", 7)},
      {"\\😀.svg", "<svg/>"},
  };
}

WriterOptions mdd_options() {
  WriterOptions options;
  options.kind = MdictFileKind::Mdd;
  options.keys_per_block = 2;
  options.record_block_bytes = 512;
  options.records_cross_blocks = true;
  options.record_compression = {BlockCompression::Zlib, BlockCompression::Lzo,
                                BlockCompression::None};
  return options;
}

TEST_F(MddReader, FindsResourcesByNormalisedKey) {
  auto reader = open_mdd(testing::build_mdict(sample_resources(), mdd_options()).bytes);
  ASSERT_TRUE(reader.has_value()) << reader.error().description();
  EXPECT_EQ(reader->kind(), MdictFileKind::Mdd);
  EXPECT_EQ(reader->resource_key_count(), 6u);

  const std::pair<const char*, const char*> cases[] = {
      {"\\Images\\Apple.PNG", "\\Images\\Apple.PNG"}, {"/images/apple.png", "\\Images\\Apple.PNG"},
      {"images\\APPLE.png", "\\Images\\Apple.PNG"},   {"\\\\sound/a.mp3", "\\sound\\a.mp3"},
      {"\\字体\\宋体.ttf", "\\字体\\宋体.ttf"},       {"/😀.svg", "\\😀.svg"},
  };
  const auto resources = sample_resources();
  for (const auto& [asked, stored] : cases) {
    auto found = MddFile::read_resource(*reader, asked);
    ASSERT_TRUE(found.has_value()) << asked << ": " << found.error().description();
    ASSERT_TRUE(found->has_value()) << asked;
    EXPECT_EQ((*found)->key, stored);
    const auto expected = std::ranges::find(resources, std::string(stored), &MdictEntry::key);
    EXPECT_EQ((*found)->bytes, expected->record) << asked;
  }
}

TEST_F(MddReader, AbsentKeyIsNoResourceAndNoError) {
  auto reader = open_mdd(testing::build_mdict(sample_resources(), mdd_options()).bytes);
  ASSERT_TRUE(reader.has_value());
  for (const char* key : {"\\sound\\c.mp3", "\\sound", "\\images\\apple.png.bak", "\\a"}) {
    auto found = MddFile::read_resource(*reader, key);
    ASSERT_TRUE(found.has_value()) << key;
    EXPECT_FALSE(found->has_value()) << key;
  }
}

TEST_F(MddReader, StreamsResourcesIntactInFileOrder) {
  const auto resources = sample_resources();
  auto reader = open_mdd(testing::build_mdict(resources, mdd_options()).bytes);
  ASSERT_TRUE(reader.has_value());
  const auto records = all_records(*reader);
  ASSERT_EQ(records.size(), resources.size());
  for (size_t i = 0; i < resources.size(); ++i) {
    EXPECT_EQ(records[i].first, resources[i].key);
    EXPECT_EQ(records[i].second, resources[i].record) << resources[i].key;
  }
}

TEST_F(MddReader, UnsortedKeysAreSortedForLookUp) {
  std::vector<MdictEntry> resources;
  for (int i = 99; i >= 0; --i) resources.push_back({"\\k" + std::to_string(i), std::to_string(i)});
  auto reader = open_mdd(testing::build_mdict(resources, mdd_options()).bytes);
  ASSERT_TRUE(reader.has_value());
  for (int i = 0; i < 100; ++i) {
    auto found = MddFile::read_resource(*reader, "\\K" + std::to_string(i));
    ASSERT_TRUE(found.has_value() && found->has_value()) << i;
    EXPECT_EQ((*found)->bytes, std::to_string(i));
  }
}

TEST_F(MddReader, RefusedKeysAreReaderErrors) {
  auto reader = open_mdd(testing::build_mdict(sample_resources(), mdd_options()).bytes);
  ASSERT_TRUE(reader.has_value());
  auto found = MddFile::read_resource(*reader, "\\a\\..\\style.css");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), MdictError::invalid_resource_key("path segment"));
}

TEST_F(MddReader, DamagedBlockFailsOnlyTheResourcesInIt) {
  auto options = mdd_options();
  options.records_cross_blocks = false;
  options.record_block_bytes = 1;  // one resource per block
  options.bad_record_block_checksum = 1;
  auto reader = open_mdd(testing::build_mdict(sample_resources(), options).bytes);
  ASSERT_TRUE(reader.has_value());
  auto damaged = MddFile::read_resource(*reader, "\\sound\\a.mp3");
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error(), MdictError::invalid_data("block checksum mismatch"));
  auto intact = MddFile::read_resource(*reader, "\\sound\\b.mp3");
  ASSERT_TRUE(intact.has_value() && intact->has_value());
}

TEST_F(MddReader, RewrittenFileIsRefusedInsteadOfServed) {
  auto reader = open_mdd(testing::build_mdict(sample_resources(), mdd_options()).bytes);
  ASSERT_TRUE(reader.has_value());
  auto other = sample_resources();
  other[1].record = "changed";
  testing::write_file(reader->path(), testing::build_mdict(other, mdd_options()).bytes);
  auto found = MddFile::read_resource(*reader, "\\sound\\a.mp3");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), MdictError::invalid_data("source file changed"));
}

TEST_F(MddReader, ResourceKeyRules) {
  struct Case {
    std::string key;
    std::optional<std::string> normalized;  // nullopt: refused
    const char* reason;
  };
  const Case cases[] = {
      {"\\img\\a.png", "\\img\\a.png", ""},
      {"img/A.PNG", "\\img\\a.png", ""},
      {"//img//", std::nullopt, "path segment"},
      {"\\pronunciation\\us\\caf%c3%a9.mp3", "\\pronunciation\\us\\caf%c3%a9.mp3", ""},
      {"", std::nullopt, "empty path"},
      {"\\/\\", std::nullopt, "empty path"},
      {"a\\\\b", std::nullopt, "path segment"},
      {"a\\.\\b", std::nullopt, "path segment"},
      {"..\\b", std::nullopt, "path segment"},
      {"a\\", std::nullopt, "path segment"},
      {std::string("a\tb"), std::nullopt, "syntax"},
      {std::string("a\0b", 3), std::nullopt, "syntax"},
      {"a\x7f", std::nullopt, "syntax"},
      {"\xff.png", std::nullopt, "syntax"},
      {std::string(4095, 'k'), "\\" + std::string(4095, 'k'), ""},
      {std::string(4097, 'k'), std::nullopt, "length"},
  };
  for (const auto& c : cases) {
    auto checked = check_resource_key(c.key);
    if (c.normalized) {
      ASSERT_TRUE(checked.has_value()) << c.key;
      EXPECT_EQ(*checked, *c.normalized);
    } else {
      ASSERT_FALSE(checked.has_value()) << c.key;
      EXPECT_EQ(checked.error(), MdictError::invalid_resource_key(c.reason)) << c.key;
    }
  }
  std::string deep, too_deep;
  for (int i = 0; i < 32; ++i) deep += "\\d";
  EXPECT_TRUE(check_resource_key(deep).has_value());
  EXPECT_EQ(check_resource_key(deep + "\\d").error(),
            MdictError::invalid_resource_key("path depth"));
}

TEST_F(MddReader, StrictOpenRefusesWhatAGeneratedPackMustNotHold) {
  struct Case {
    const char* name;
    std::vector<MdictEntry> resources;
    std::vector<std::pair<size_t, uint64_t>> offsets;
    std::optional<MdictError> error;
  };
  const Case cases[] = {
      {"clean", {{"\\a.mp3", "1"}, {"\\b.mp3", "2"}}, {}, std::nullopt},
      {"keys_alike_after_normalising",
       {{"\\A.mp3", "1"}, {"/a.mp3", "2"}},
       {},
       MdictError::invalid_data("duplicate resource key /a.mp3")},
      {"key_refused_by_the_rules",
       {{"\\a.mp3", "1"}, {"\\x\\..\\b.mp3", "2"}},
       {},
       MdictError::invalid_resource_key("path segment")},
      {"data_before_the_first_key",
       {{"\\a.mp3", "1"}, {"\\b.mp3", "2"}},
       {{0, 1}},
       MdictError::invalid_data("unreferenced gap in record data")},
  };
  for (const auto& c : cases) {
    auto options = mdd_options();
    options.record_offset_overrides = c.offsets;
    const auto path =
        write(std::string(c.name) + ".mdd", testing::build_mdict(c.resources, options).bytes);
    auto reader = MddFile::open_path(path);
    if (!c.error) {
      EXPECT_TRUE(reader.has_value()) << c.name;
    } else {
      ASSERT_FALSE(reader.has_value()) << c.name;
      EXPECT_EQ(reader.error(), *c.error) << c.name;
    }
  }
  std::filesystem::create_symlink(dir_.path() / "clean.mdd", dir_.path() / "link.mdd");
  EXPECT_EQ(MddFile::open_path(dir_.path() / "link.mdd").error().kind, MdictErrorKind::Io);
}

}  // namespace
}  // namespace korvale::mdict
