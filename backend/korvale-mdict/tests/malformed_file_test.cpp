// Files the reader must refuse: other versions, encodings and encryption, and damaged or lying
// files. Each is refused with its own error, never a crash or an allocation the file dictates.

#include <gtest/gtest.h>

#include <functional>

#include "mdict_fixture.hpp"

namespace korvale::mdict {
namespace {

using testing::MdictEntry;
using testing::MdictImage;
using testing::WriterOptions;

std::vector<MdictEntry> entries() {
  std::vector<MdictEntry> out;
  for (int i = 0; i < 30; ++i)
    out.push_back({"key" + std::to_string(i), "record " + std::to_string(i)});
  return out;
}

WriterOptions base_options() {
  WriterOptions options;
  options.keys_per_block = 8;
  options.record_block_bytes = 64;
  return options;
}

struct RefusalCase {
  const char* name;
  std::function<void(WriterOptions&)> configure;
  std::function<void(MdictImage&)> damage;  // may be empty
  MdictError error;
};

class Refusal : public MdictFixture, public ::testing::WithParamInterface<RefusalCase> {};

// The file does not open, or (for damage inside record blocks) its stream fails, with the error.
TEST_P(Refusal, IsRefusedWithItsError) {
  const auto& c = GetParam();
  auto options = base_options();
  if (c.configure) c.configure(options);
  auto image = testing::build_mdict(entries(), options);
  if (c.damage) c.damage(image);
  auto reader = open_mdx(image.bytes);
  if (!reader) {
    EXPECT_EQ(reader.error(), c.error) << reader.error().description();
    return;
  }
  auto streamed = reader->stream_records([](const Record&) -> MdictResult<void> { return {}; });
  ASSERT_FALSE(streamed.has_value()) << "opened and streamed";
  ASSERT_EQ(streamed.error().index(), 0u);
  EXPECT_EQ(std::get<0>(streamed.error()), c.error) << std::get<0>(streamed.error()).description();
}

const auto kKeywordSection = [](std::function<void(std::array<uint64_t, 5>&)> adjust) {
  return [adjust](WriterOptions& o) { o.adjust_keyword_section = adjust; };
};

INSTANTIATE_TEST_SUITE_P(
    Versions, Refusal,
    ::testing::Values(
        RefusalCase{"engine_1_2",
                    [](WriterOptions& o) { o.engine_version = "1.2"; },
                    {},
                    {MdictErrorKind::UnsupportedEngineVersion, "1.2"}},
        RefusalCase{"engine_3_0",
                    [](WriterOptions& o) { o.engine_version = "3.0"; },
                    {},
                    {MdictErrorKind::UnsupportedEngineVersion, "3.0"}},
        RefusalCase{"engine_not_a_number",
                    [](WriterOptions& o) { o.engine_version = "two"; },
                    {},
                    {MdictErrorKind::UnsupportedEngineVersion, "two"}},
        RefusalCase{"engine_missing",
                    [](WriterOptions& o) { o.omit_engine_version = true; },
                    {},
                    MdictError::invalid_data("missing header attribute GeneratedByEngineVersion")},
        RefusalCase{"encoding_gbk",
                    [](WriterOptions& o) { o.encoding = "GBK"; },
                    {},
                    {MdictErrorKind::UnsupportedEncoding, "GBK"}},
        RefusalCase{"encoding_utf16",
                    [](WriterOptions& o) { o.encoding = "UTF-16"; },
                    {},
                    {MdictErrorKind::UnsupportedEncoding, "UTF-16"}},
        RefusalCase{"encoding_missing",
                    [](WriterOptions& o) { o.omit_encoding = true; },
                    {},
                    MdictError::invalid_data("missing header attribute Encoding")},
        RefusalCase{"records_enciphered",
                    [](WriterOptions& o) { o.encrypted_attribute = "1"; },
                    {},
                    {MdictErrorKind::PasswordEncrypted, ""}},
        RefusalCase{"both_enciphered",
                    [](WriterOptions& o) { o.encrypted_attribute = "3"; },
                    {},
                    {MdictErrorKind::PasswordEncrypted, ""}},
        RefusalCase{"encrypted_yes",
                    [](WriterOptions& o) { o.encrypted_attribute = "Yes"; },
                    {},
                    {MdictErrorKind::PasswordEncrypted, ""}},
        RefusalCase{"encrypted_4",
                    [](WriterOptions& o) { o.encrypted_attribute = "4"; },
                    {},
                    MdictError::invalid_data("unknown Encrypted flag")},
        RefusalCase{"encrypted_text",
                    [](WriterOptions& o) { o.encrypted_attribute = "maybe"; },
                    {},
                    MdictError::invalid_data("unknown Encrypted flag")},
        RefusalCase{"unknown_compression",
                    {},
                    [](MdictImage& image) { image.bytes[image.record_blocks[1].file_offset] = 3; },
                    {MdictErrorKind::UnsupportedCompression, "block type 3"}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Damage, Refusal,
    ::testing::Values(
        RefusalCase{"header_checksum",
                    {},
                    [](MdictImage& image) { image.bytes[4] ^= 1; },
                    MdictError::invalid_data("header checksum mismatch")},
        RefusalCase{"header_text",
                    {},
                    [](MdictImage& image) {
                      // "<" of the element replaced, checksum kept consistent.
                      image.bytes[4] = 'x';
                      const uint64_t length = image.keyword_section_offset - 8;
                      const uint32_t sum = adler32(std::string_view(image.bytes).substr(4, length));
                      for (int i = 0; i < 4; ++i)
                        image.bytes[4 + length + i] = static_cast<char>(sum >> (8 * i));
                    },
                    MdictError::invalid_data("malformed header")},
        RefusalCase{"keyword_section_checksum",
                    {},
                    [](MdictImage& image) { image.bytes[image.keyword_section_offset + 7] ^= 1; },
                    MdictError::invalid_data("keyword section checksum mismatch")},
        RefusalCase{"key_info_checksum",
                    [](WriterOptions& o) { o.bad_key_info_checksum = true; },
                    {},
                    MdictError::invalid_data("block checksum mismatch")},
        RefusalCase{"enciphered_key_info_checksum",
                    [](WriterOptions& o) {
                      o.bad_key_info_checksum = true;
                      o.encipher_key_index = true;
                    },
                    {},
                    MdictError::invalid_data("block checksum mismatch")},
        RefusalCase{"enciphered_but_says_plain",
                    [](WriterOptions& o) {
                      o.encipher_key_index = true;
                      o.encrypted_attribute = "0";
                    },
                    {},
                    MdictError::invalid_data("block does not decode to its declared size")},
        RefusalCase{"key_block_checksum",
                    [](WriterOptions& o) { o.bad_key_block_checksum = 2; },
                    {},
                    MdictError::invalid_data("block checksum mismatch")},
        RefusalCase{"record_block_checksum",
                    [](WriterOptions& o) { o.bad_record_block_checksum = 1; },
                    {},
                    MdictError::invalid_data("block checksum mismatch")},
        RefusalCase{"record_block_bit_flip",
                    {},
                    [](MdictImage& image) {
                      const auto& block = image.record_blocks[0];
                      image.bytes[block.file_offset + block.stored_size - 3] ^= 0x10;
                    },
                    MdictError::invalid_data("block does not decode to its declared size")},
        RefusalCase{
            "uncompressed_record_bit_flip",
            [](WriterOptions& o) { o.record_compression = {BlockCompression::None}; },
            [](MdictImage& image) { image.bytes[image.record_blocks[0].file_offset + 9] ^= 1; },
            MdictError::invalid_data("block checksum mismatch")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    LyingLengths, Refusal,
    ::testing::Values(
        RefusalCase{"header_length_huge",
                    {},
                    [](MdictImage& image) { testing::patch_be(image.bytes, 0, 0xFFFFFFFF, 4); },
                    MdictError::resource_limit("header length")},
        RefusalCase{"header_length_past_end",
                    {},
                    [](MdictImage& image) { testing::patch_be(image.bytes, 0, 4 << 20, 4); },
                    MdictError::invalid_data("truncated header")},
        RefusalCase{"keyword_count_huge",
                    kKeywordSection([](auto& n) { n[1] = 1ull << 40; }),
                    {},
                    MdictError::resource_limit("keyword count")},
        RefusalCase{"keyword_count_off_by_one",
                    kKeywordSection([](auto& n) { n[1] += 1; }),
                    {},
                    MdictError::invalid_data("keyword count mismatch")},
        RefusalCase{"key_block_count",
                    kKeywordSection([](auto& n) { n[0] = 1ull << 50; }),
                    {},
                    MdictError::invalid_data("keyword block count mismatch")},
        RefusalCase{"key_info_decoded_size",
                    kKeywordSection([](auto& n) { n[2] -= 1; }),
                    {},
                    MdictError::invalid_data("block does not decode to its declared size")},
        RefusalCase{"key_info_decoded_size_huge",
                    kKeywordSection([](auto& n) { n[2] = 1ull << 62; }),
                    {},
                    MdictError::resource_limit("block length")},
        RefusalCase{"key_info_stored_size_past_end",
                    kKeywordSection([](auto& n) { n[3] = (32ull << 20); }),
                    {},
                    MdictError::invalid_data("truncated keyword block info")},
        RefusalCase{"key_blocks_size",
                    kKeywordSection([](auto& n) { n[4] += 1; }),
                    {},
                    MdictError::invalid_data("keyword block sizes mismatch")},
        RefusalCase{"record_block_count_huge",
                    {},
                    [](MdictImage& image) {
                      testing::patch_be(image.bytes, image.record_section_offset, 1ull << 60);
                    },
                    MdictError::invalid_data("malformed record block info")},
        RefusalCase{"record_count",
                    {},
                    [](MdictImage& image) {
                      testing::patch_be(image.bytes, image.record_section_offset + 8, 31);
                    },
                    MdictError::invalid_data("record count differs from keyword count")},
        RefusalCase{"record_blocks_size_past_end",
                    {},
                    [](MdictImage& image) {
                      testing::patch_be(image.bytes, image.record_section_offset + 24, 1ull << 40);
                    },
                    MdictError::invalid_data("truncated record blocks")},
        RefusalCase{"record_blocks_size_short",
                    {},
                    [](MdictImage& image) {
                      const uint64_t at = image.record_section_offset + 24;
                      testing::patch_be(image.bytes, at, image.bytes.size() - at - 100);
                    },
                    MdictError::invalid_data("record block sizes mismatch")},
        RefusalCase{"record_block_decoded_size_huge",
                    {},
                    [](MdictImage& image) {
                      testing::patch_be(image.bytes, image.record_section_offset + 32 + 8,
                                        1ull << 40);
                    },
                    MdictError::resource_limit("block length")},
        RefusalCase{"record_block_decoded_size_beyond_any_compression",
                    {},
                    [](MdictImage& image) {
                      const auto& block = image.record_blocks[0];
                      testing::patch_be(image.bytes, image.record_section_offset + 32 + 8,
                                        (block.stored_size - 8) * 1032 + 100);
                    },
                    MdictError::invalid_data("block does not decode to its declared size")},
        RefusalCase{"record_block_decoded_size_wrong",
                    {},
                    [](MdictImage& image) {
                      const uint64_t at = image.record_section_offset + 32 + 16 + 8;
                      testing::patch_be(image.bytes, at, image.record_blocks[1].decoded_size + 1);
                    },
                    MdictError::invalid_data("block does not decode to its declared size")},
        RefusalCase{"record_block_stored_size_tiny",
                    {},
                    [](MdictImage& image) {
                      testing::patch_be(image.bytes, image.record_section_offset + 32, 3);
                    },
                    MdictError::invalid_data("truncated block")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    RecordLayout, Refusal,
    ::testing::Values(RefusalCase{"data_before_first_record",
                                  [](WriterOptions& o) {
                                    o.record_offset_overrides = {{0, 1}};
                                  },
                                  {},
                                  MdictError::invalid_data("unreferenced gap in record data")},
                      RefusalCase{"record_starts_before_previous_ends",
                                  [](WriterOptions& o) {
                                    o.record_offset_overrides = {{5, 0}};
                                  },
                                  {},
                                  MdictError::invalid_data("invalid record boundary ordering")},
                      RefusalCase{"last_record_starts_past_the_data",
                                  [](WriterOptions& o) {
                                    o.record_offset_overrides = {{29, 100000}};
                                  },
                                  {},
                                  MdictError::invalid_data(
                                      "record stream ended before all entries were emitted")}),
    [](const auto& info) { return std::string(info.param.name); });

using Truncation = MdictFixture;

// Every cut of a file is refused when it opens or when it streams; none crashes.
TEST_F(Truncation, EveryPrefixOfAFileIsRefused) {
  auto options = base_options();
  options.encipher_key_index = true;
  options.records_cross_blocks = true;
  options.record_compression = {BlockCompression::Zlib, BlockCompression::Lzo,
                                BlockCompression::None};
  auto some = entries();
  some.resize(12);
  const auto image = testing::build_mdict(some, options);
  const auto path = write("cut.mdx", image.bytes);
  for (size_t length = image.bytes.size(); length-- > 0;) {
    std::filesystem::resize_file(path, length);
    auto file = FileHandle::open_regular(path);
    ASSERT_TRUE(file.has_value());
    auto reader = MdxFile::open(path, std::move(*file));
    if (!reader) continue;
    auto streamed = reader->stream_records([](const Record&) -> MdictResult<void> { return {}; });
    EXPECT_FALSE(streamed.has_value()) << length;
  }
}

}  // namespace
}  // namespace korvale::mdict
