// A small MDX/MDD writer for fixtures: version 2.0 files as MDict's own tools lay them out, with
// every variant the reader must handle (compression per block, enciphered keyword index, record
// blocks cut inside records, UTF-16LE MDD keys) and a few deliberate faults for negative tests.
//
//   auto image = testing::build_mdict({{"apple", "<b>apple</b>"}}, {});
//   testing::write_file(dir.file("a.mdx"), image.bytes);
//
// Entries are written in the order given (MDict tools sort them first; the reader does not care).
// The image reports where its sections and blocks sit, so a test can damage exactly one of them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mdict_block.hpp"
#include "mdict_reader.hpp"

namespace korvale::mdict::testing {

struct MdictEntry {
  std::string key;     // UTF-8; an MDD writes it as UTF-16LE
  std::string record;  // the record bytes (HTML text, or a resource)
};

struct WriterOptions {
  MdictFileKind kind = MdictFileKind::Mdx;

  // Header. Unset encoding: "UTF-8" for an MDX, "" for an MDD. Unset Encrypted: "2" when the
  // keyword index is enciphered, else "0". nullopt title/description/style sheet: no attribute.
  std::string engine_version = "2.0";
  std::optional<std::string> encoding;
  std::optional<std::string> encrypted_attribute;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> stylesheet;
  std::vector<std::pair<std::string, std::string>> extra_attributes;
  bool omit_engine_version = false;
  bool omit_encoding = false;

  // Keyword index.
  bool encipher_key_index = false;
  size_t keys_per_block = 64;
  BlockCompression key_compression = BlockCompression::Zlib;
  BlockCompression key_info_compression = BlockCompression::Zlib;

  // Records. Blocks hold about `record_block_bytes` decoded bytes each, cut after a whole record,
  // or exactly every `record_block_bytes` bytes (inside records) when `records_cross_blocks`.
  size_t record_block_bytes = 16 * 1024;
  bool records_cross_blocks = false;
  // Compression of each record block in turn, repeated as needed.
  std::vector<BlockCompression> record_compression = {BlockCompression::Zlib};
  int zlib_level = 6;
  // MDict ends every MDX record with a zero byte; unset: true for an MDX, false for an MDD.
  std::optional<bool> zero_terminate_records;

  // Faults: a wrong stored checksum in that record block / keyword block / the block info.
  std::optional<size_t> bad_record_block_checksum;
  std::optional<size_t> bad_key_block_checksum;
  bool bad_key_info_checksum = false;
  // Faults: record offsets that lie (entry index, offset written instead of the true one), and a
  // hook that may change the keyword section's five numbers (block count, entry count, block
  // info decoded and stored size, keyword blocks size) before their checksum is taken.
  std::vector<std::pair<size_t, uint64_t>> record_offset_overrides;
  std::function<void(std::array<uint64_t, 5>&)> adjust_keyword_section;
};

struct MdictImage {
  std::string bytes;
  uint64_t keyword_section_offset = 0;  // the 40-byte keyword section header
  uint64_t key_info_offset = 0;         // the stored keyword block info
  std::vector<uint64_t> key_block_offsets;
  uint64_t record_section_offset = 0;  // the 32-byte record section header
  std::vector<RecordBlock> record_blocks;
};

MdictImage build_mdict(const std::vector<MdictEntry>& entries, const WriterOptions& options = {});

// The stored form of one block: compression kind, Adler-32, payload.
std::string encode_block(BlockCompression compression, std::string_view data, int zlib_level = 6);

// Writes `bytes` to `path`, replacing any file there; throws std::runtime_error on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Big-endian number of `width` bytes written over `bytes` at `offset` (to make a file lie).
void patch_be(std::string& bytes, uint64_t offset, uint64_t value, size_t width = 8);

}  // namespace korvale::mdict::testing
