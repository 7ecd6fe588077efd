// Feeds arbitrary bytes to the reader as an MDX and as an MDD: opening, streaming every record,
// turning records into entry text and looking resources up must end in a result or an error,
// never a crash, a hang or an allocation the input dictates.
//
// Checksums stop most mutated files early, so an input whose first byte is odd is read as a
// recipe instead: writer options, lying record offsets and keyword-section numbers, and entries;
// the writer then builds a well-checksummed file that lies in those places.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "mdict_reader.hpp"
#include "mdict_writer.hpp"

namespace {

using korvale::mdict::FileHandle;
using korvale::mdict::MddFile;
using korvale::mdict::MdictReader;
using korvale::mdict::MdictResult;
using korvale::mdict::MdxFile;
using korvale::mdict::Record;

void exercise(MdictReader& reader) {
  size_t entries = 0;
  (void)reader.stream_records([&](const Record& record) -> MdictResult<void> {
    if (entries++ < 16) (void)reader.read_entry(record.index, record.bytes);
    return {};
  });
  if (reader.kind() == korvale::mdict::MdictFileKind::Mdd) {
    for (uint64_t i = 0; i < reader.keyword_count() && i < 16; ++i) {
      (void)reader.read_resource(reader.keyword(i));
    }
    (void)reader.read_resource("\\missing.png");
  }
  (void)reader.heap_size();
}

// Bytes after the first: flags, keys per block, record block size, record compressions,
// offset overrides, a keyword-section lie, then entries ("key\trecord" lines).
std::string build_from_recipe(const uint8_t* data, size_t size) {
  namespace t = korvale::mdict::testing;
  using korvale::mdict::BlockCompression;
  size_t at = 1;
  const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  const auto compression = [](unsigned v) { return static_cast<BlockCompression>(v % 3); };
  t::WriterOptions options;
  const uint8_t flags = next();
  options.kind =
      flags & 1 ? korvale::mdict::MdictFileKind::Mdd : korvale::mdict::MdictFileKind::Mdx;
  options.encipher_key_index = flags & 2;
  options.records_cross_blocks = flags & 4;
  options.zero_terminate_records = (flags & 8) != 0;
  options.key_compression = compression(flags >> 4 & 3);
  options.key_info_compression = compression(flags >> 6 & 3);
  options.keys_per_block = 1 + next() % 16;
  options.record_block_bytes = 1 + next() * 4u;
  const uint8_t kinds = next();
  options.record_compression = {compression(kinds & 3), compression(kinds >> 2 & 3),
                                compression(kinds >> 4 & 3)};
  for (int n = next() % 4; n > 0; --n) {
    const size_t index = next();
    const uint64_t offset = next() << 8 | next();
    options.record_offset_overrides.emplace_back(index, offset);
  }
  const uint8_t lie = next();
  const auto delta = static_cast<int8_t>(next());
  if (lie % 6 < 5) {
    options.adjust_keyword_section = [lie, delta](std::array<uint64_t, 5>& numbers) {
      numbers[lie % 6] += static_cast<uint64_t>(static_cast<int64_t>(delta));
    };
  }
  std::vector<t::MdictEntry> entries;
  const std::string_view rest(reinterpret_cast<const char*>(data) + std::min(at, size),
                              size - std::min(at, size));
  size_t start = 0;
  while (start < rest.size() && entries.size() < 256) {
    const size_t end = std::min(rest.find('\n', start), rest.size());
    const auto line = rest.substr(start, end - start);
    const size_t tab = std::min(line.find('\t'), line.size());
    entries.push_back({std::string(line.substr(0, tab)),
                       std::string(line.substr(std::min(tab + 1, line.size())))});
    start = end + 1;
  }
  return t::build_mdict(entries, options).bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string recipe_file;
  if (size > 0 && (data[0] & 1)) {
    recipe_file = build_from_recipe(data, size);
    data = reinterpret_cast<const uint8_t*>(recipe_file.data());
    size = recipe_file.size();
  }
  const int fd = memfd_create("mdict", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const auto n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  if (auto mdx = MdxFile::open("fuzz.mdx", FileHandle::adopt(dup(fd)))) exercise(*mdx);
  if (auto mdd = MddFile::open_handle("fuzz.mdd", FileHandle::adopt(dup(fd)))) exercise(*mdd);
  close(fd);
  return 0;
}
