#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "mdict_fixture.hpp"

namespace korvale::mdict {
namespace {

using testing::MdictEntry;
using testing::WriterOptions;

// Duplicate headwords, an empty record, a redirect, non-Latin keys, and one record much longer
// than a block.
std::vector<MdictEntry> sample_entries() {
  std::vector<MdictEntry> entries = {
      {"a", "<p>the first letter</p>"},
      {"apple", "<b>apple</b> n. 苹果"},
      {"apple", "<b>apple</b> second sense"},
      {"apples", "@@@LINK=apple\r\n"},
      {"blank", ""},
      {"café", "<i>café</i>"},
      {"long", std::string(1500, 'x')},
      {"苹果", "apple"},
      {"zebra", "<p>zebra</p>"},
  };
  for (int i = 0; i < 40; ++i) {
    entries.push_back({"word" + std::to_string(i), "<div>entry " + std::to_string(i) + "</div>"});
  }
  return entries;
}

struct LayoutCase {
  const char* name;
  std::function<void(WriterOptions&)> configure;
};

using MdxReader = MdictFixture;

class MdxLayout : public MdictFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(MdxLayout, StreamsEveryRecordInKeywordOrder) {
  WriterOptions options;
  options.keys_per_block = 7;
  options.record_block_bytes = 256;
  GetParam().configure(options);
  const auto entries = sample_entries();
  auto reader = open_mdx(testing::build_mdict(entries, options).bytes);
  ASSERT_TRUE(reader.has_value()) << reader.error().description();

  ASSERT_EQ(reader->keyword_count(), entries.size());
  const auto records = all_records(*reader);
  ASSERT_EQ(records.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(reader->keyword(i), entries[i].key);
    EXPECT_EQ(records[i].first, entries[i].key);
    EXPECT_EQ(records[i].second, entries[i].record) << entries[i].key;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mdict, MdxLayout,
    ::testing::Values(
        LayoutCase{"zlib", [](WriterOptions&) {}},
        LayoutCase{"uncompressed",
                   [](WriterOptions& o) {
                     o.key_compression = o.key_info_compression = BlockCompression::None;
                     o.record_compression = {BlockCompression::None};
                   }},
        LayoutCase{"lzo",
                   [](WriterOptions& o) {
                     o.key_compression = o.key_info_compression = BlockCompression::Lzo;
                     o.record_compression = {BlockCompression::Lzo};
                   }},
        LayoutCase{"mixed_per_block",
                   [](WriterOptions& o) {
                     o.record_compression = {BlockCompression::None, BlockCompression::Lzo,
                                             BlockCompression::Zlib};
                   }},
        LayoutCase{"enciphered_keyword_index",
                   [](WriterOptions& o) { o.encipher_key_index = true; }},
        LayoutCase{"records_cross_blocks",
                   [](WriterOptions& o) {
                     o.records_cross_blocks = true;
                     o.record_block_bytes = 50;
                     o.record_compression = {BlockCompression::Zlib, BlockCompression::Lzo};
                   }},
        LayoutCase{"one_keyword_per_block", [](WriterOptions& o) { o.keys_per_block = 1; }},
        LayoutCase{"unterminated_records",
                   [](WriterOptions& o) {
                     // Empty records then take no bytes at all, also after the last block.
                     o.zero_terminate_records = false;
                     o.records_cross_blocks = true;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MdxReader, EmptyRecordsAtTheEndAreStillHandedOver) {
  WriterOptions options;
  options.zero_terminate_records = false;
  auto reader = open_mdx(testing::build_mdict({{"a", "x"}, {"b", ""}, {"c", ""}}, options).bytes);
  ASSERT_TRUE(reader.has_value()) << reader.error().description();
  const auto records = all_records(*reader);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].second, "");
  EXPECT_EQ(records[2].second, "");
}

TEST_F(MdxReader, TrailingZeroBytesOfRecordsAreRemoved) {
  auto reader = open_mdx(testing::build_mdict({{"a", std::string("text\0\0", 6)}}).bytes);
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(all_records(*reader)[0].second, "text");
}

TEST_F(MdxReader, HeaderAttributesAreExposed) {
  WriterOptions options;
  options.title = "Oxford <Learner's> & Co";
  options.description = "第一行\r\n<b>描述</b>";
  options.stylesheet = "1\n<b>\n</b>";
  options.encipher_key_index = true;
  options.extra_attributes = {{"CreationDate", "2024-1-1"}};
  auto reader = open_mdx(testing::build_mdict({{"a", "b"}}, options).bytes);
  ASSERT_TRUE(reader.has_value()) << reader.error().description();

  const auto& header = reader->header();
  EXPECT_EQ(header.engine_version, "2.0");
  EXPECT_EQ(header.encoding, "UTF-8");
  EXPECT_EQ(header.title, "Oxford <Learner's> & Co");
  EXPECT_EQ(header.description, "第一行\r\n<b>描述</b>");
  EXPECT_EQ(header.stylesheet, "1\n<b>\n</b>");
  EXPECT_EQ(header.encrypted, 2u);
  ASSERT_NE(header.attribute("CreationDate"), nullptr);
  EXPECT_EQ(*header.attribute("CreationDate"), "2024-1-1");
  EXPECT_EQ(reader->kind(), MdictFileKind::Mdx);
  EXPECT_EQ(reader->keyword_count(), 1u);
}

TEST_F(MdxReader, AbsentTitleAndDescriptionStayAbsent) {
  WriterOptions options;
  options.encoding = "utf8";
  auto reader = open_mdx(testing::build_mdict({{"a", "b"}}, options).bytes);
  ASSERT_TRUE(reader.has_value());
  EXPECT_FALSE(reader->header().title.has_value());
  EXPECT_FALSE(reader->header().description.has_value());
  EXPECT_FALSE(reader->header().stylesheet.has_value());
  EXPECT_EQ(reader->header().encrypted, 0u);
  EXPECT_EQ(reader->header().encoding, "UTF-8");
}

TEST_F(MdxReader, RecordLayoutDescribesTheBlocks) {
  WriterOptions options;
  options.record_block_bytes = 64;
  const auto image = testing::build_mdict(sample_entries(), options);
  auto reader = open_mdx(image.bytes);
  ASSERT_TRUE(reader.has_value());
  ASSERT_EQ(reader->record_blocks().size(), image.record_blocks.size());
  for (size_t i = 0; i < image.record_blocks.size(); ++i) {
    EXPECT_EQ(reader->record_blocks()[i].file_offset, image.record_blocks[i].file_offset);
    EXPECT_EQ(reader->record_blocks()[i].decoded_size, image.record_blocks[i].decoded_size);
  }
  EXPECT_EQ(reader->file_size(), image.bytes.size());
  EXPECT_GT(reader->heap_size(), 0u);
}

TEST_F(MdxReader, CallbackErrorStopsTheStreamAndComesBackUnchanged) {
  auto reader = open_mdx(testing::build_mdict(sample_entries()).bytes);
  ASSERT_TRUE(reader.has_value());
  int seen = 0;
  auto streamed = reader->stream_records([&](const Record&) -> std::expected<void, std::string> {
    if (++seen == 3) return std::unexpected<std::string>("sink full");
    return {};
  });
  ASSERT_FALSE(streamed.has_value());
  ASSERT_EQ(streamed.error().index(), 1u);
  EXPECT_EQ(std::get<1>(streamed.error()), "sink full");
  EXPECT_EQ(seen, 3);
}

TEST_F(MdxReader, ChangedSourceFileIsNoticed) {
  const auto bytes = testing::build_mdict({{"a", "b"}}).bytes;
  auto reader = open_mdx(bytes);
  ASSERT_TRUE(reader.has_value());
  EXPECT_TRUE(reader->verify_unchanged().has_value());
  EXPECT_TRUE(reader->reopen_unchanged().has_value());

  // Same content, new last-write time.
  const auto path = reader->path();
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const auto error = MdictError::invalid_data("source file changed");
  EXPECT_EQ(reader->verify_unchanged().error(), error);
  EXPECT_EQ(reader->reopen_unchanged().error(), error);

  // Replaced by another file under the same name.
  auto fresh = open_mdx(bytes);
  ASSERT_TRUE(fresh.has_value());
  write("dict.mdx.new", bytes);
  std::filesystem::rename(dir_.path() / "dict.mdx.new", path);
  EXPECT_EQ(fresh->verify_unchanged().error(), error);

  std::filesystem::remove(path);
  EXPECT_EQ(fresh->reopen_unchanged().error().kind, MdictErrorKind::Io);
}

}  // namespace
}  // namespace korvale::mdict
