// Opening an MDX or MDD file: header, keyword index and record-block index. Every length the file
// declares is checked against the file's size and the reader's limits before it is used.

#include <algorithm>
#include <charconv>
#include <new>

#include "byte_cursor.hpp"
#include "entry_text.hpp"
#include "mdict_block.hpp"
#include "mdict_reader.hpp"
#include "mdict_text.hpp"
#include "resource_key.hpp"

namespace korvale::mdict {

namespace {

constexpr size_t kKeywordSectionHeaderBytes = 40;
constexpr size_t kRecordSectionHeaderBytes = 32;

MdictError truncated(std::string_view where) {
  return MdictError::invalid_data("truncated " + std::string(where));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

MdictResult<void> check_engine_version(std::string_view version) {
  const auto trimmed = trim_unicode_white_space(version);
  unsigned major = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), major);
  const bool whole = end == trimmed.data() + trimmed.size() || *end == '.';
  if (error != std::errc() || !whole || major != 2) {
    return fail({MdictErrorKind::UnsupportedEngineVersion, std::string(version)});
  }
  return {};
}

// `Encrypted`: bit 0 enciphers the records (needs the owner's registration), bit 1 the keyword
// index. Older files write "No" and "Yes".
MdictResult<uint32_t> parse_encrypted(const std::string* value) {
  if (value == nullptr) return 0u;
  const auto text = trim_unicode_white_space(*value);
  uint64_t flags = 0;
  if (text.empty() || equals_ignoring_ascii_case(text, "no")) {
    flags = 0;
  } else if (equals_ignoring_ascii_case(text, "yes")) {
    flags = 1;
  } else {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), flags);
    if (error != std::errc() || end != text.data() + text.size()) {
      return fail(MdictError::invalid_data("unknown Encrypted flag"));
    }
  }
  if (flags > 3) return fail(MdictError::invalid_data("unknown Encrypted flag"));
  if (flags & 1) return fail({MdictErrorKind::PasswordEncrypted, {}});
  return static_cast<uint32_t>(flags);
}

bool checked_add(uint64_t a, uint64_t b, uint64_t& sum) {
  return !__builtin_add_overflow(a, b, &sum);
}

struct KeyBlockInfo {
  uint64_t entries;
  uint64_t stored_size;
  uint64_t decoded_size;
};

}  // namespace

// Builds a reader step by step; a friend of MdictReader.
struct MdictOpener {
  MdictReader reader;
  uint64_t position = 0;  // next unread byte of the file
  std::string buffer;
  std::string decoded;

  uint64_t file_size() const { return reader.identity_.size; }
  size_t key_width() const { return reader.kind_ == MdictFileKind::Mdd ? 2 : 1; }

  // Reads `length` bytes at the current position, which must lie within the file.
  MdictResult<void> read_next(uint64_t length, std::string_view what) {
    if (length > file_size() || position > file_size() - length) return fail(truncated(what));
    if (auto read = read_file_section(reader.file_, position, static_cast<size_t>(length), buffer);
        !read) {
      return read;
    }
    position += length;
    return {};
  }

  MdictResult<void> read_header() {
    if (auto read = read_next(4, "header"); !read) return read;
    const uint64_t length = ByteCursor(buffer).be(4).value();
    if (length > kMaxHeaderBytes) return fail(MdictError::resource_limit("header length"));
    if (auto read = read_next(length + 4, "header"); !read) return read;
    const std::string_view text_bytes = std::string_view(buffer).substr(0, length);
    const std::string_view stored = std::string_view(buffer).substr(length);
    // The header's checksum is the one little-endian number of the format.
    const uint32_t checksum = static_cast<uint8_t>(stored[0]) |
                              static_cast<uint8_t>(stored[1]) << 8 |
                              static_cast<uint8_t>(stored[2]) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(stored[3])) << 24;
    if (adler32(text_bytes) != checksum) {
      return fail(MdictError::invalid_data("header checksum mismatch"));
    }
    std::string text;
    append_utf16le_as_utf8(text_bytes, text);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    auto attributes = parse_header_attributes(text);
    if (!attributes) return fail(attributes.error());
    return apply_header(std::move(*attributes));
  }

  MdictResult<void> apply_header(std::vector<std::pair<std::string, std::string>> attributes) {
    auto& header = reader.header_;
    header.attributes = std::move(attributes);
    const auto* version = header.attribute("GeneratedByEngineVersion");
    if (version == nullptr) {
      return fail(MdictError::invalid_data("missing header attribute GeneratedByEngineVersion"));
    }
    if (auto checked = check_engine_version(*version); !checked) return checked;
    header.engine_version = *version;
    auto encrypted = parse_encrypted(header.attribute("Encrypted"));
    if (!encrypted) return fail(encrypted.error());
    header.encrypted = *encrypted;

    const auto* encoding = header.attribute("Encoding");
    if (reader.kind_ == MdictFileKind::Mdx) {
      if (encoding == nullptr) {
        return fail(MdictError::invalid_data("missing header attribute Encoding"));
      }
      const auto name = trim_unicode_white_space(*encoding);
      if (!equals_ignoring_ascii_case(name, "UTF-8") && !equals_ignoring_ascii_case(name, "UTF8")) {
        return fail({MdictErrorKind::UnsupportedEncoding, *encoding});
      }
      header.encoding = "UTF-8";
    } else if (encoding != nullptr) {
      header.encoding = *encoding;
    }
    if (const auto* title = header.attribute("Title")) header.title = *title;
    if (const auto* description = header.attribute("Description"))
      header.description = *description;
    if (const auto* stylesheet = header.attribute("StyleSheet")) {
      header.stylesheet = *stylesheet;
      reader.styles_ = parse_stylesheet(*stylesheet);
    }
    return {};
  }

  MdictResult<void> read_keyword_index() {
    if (auto read = read_next(kKeywordSectionHeaderBytes + 4, "keyword section"); !read)
      return read;
    const std::string_view section(buffer);
    if (adler32(section.substr(0, kKeywordSectionHeaderBytes)) !=
        *ByteCursor(section.substr(kKeywordSectionHeaderBytes)).be(4)) {
      return fail(MdictError::invalid_data("keyword section checksum mismatch"));
    }
    ByteCursor numbers(section);
    const uint64_t block_count = *numbers.be(8);
    const uint64_t entry_count = *numbers.be(8);
    const uint64_t info_decoded_size = *numbers.be(8);
    const uint64_t info_stored_size = *numbers.be(8);
    const uint64_t blocks_size = *numbers.be(8);
    if (entry_count > kMaxKeywords) return fail(MdictError::resource_limit("keyword count"));
    if (info_stored_size > kMaxBlockBytes || info_decoded_size > kMaxBlockBytes) {
      return fail(MdictError::resource_limit("block length"));
    }

    if (auto read = read_next(info_stored_size, "keyword block info"); !read) return read;
    if (reader.header_.encrypted & 2) decrypt_key_index_block(buffer);
    if (auto decoded_info = decode_block(buffer, info_decoded_size, decoded); !decoded_info) {
      return decoded_info;
    }
    auto infos = parse_key_block_infos(decoded, block_count, entry_count, blocks_size);
    if (!infos) return fail(infos.error());

    const uint64_t reserve = std::min({entry_count, file_size(), uint64_t{1} << 24});
    reader.keyword_ends_.reserve(reserve);
    reader.record_offsets_.reserve(reserve);
    for (const auto& info : *infos) {
      if (auto read = read_next(info.stored_size, "keyword block"); !read) return read;
      if (auto block = decode_block(buffer, info.decoded_size, decoded); !block) return block;
      if (auto parsed = parse_key_block(decoded, info.entries); !parsed) return parsed;
    }
    return {};
  }

  MdictResult<std::vector<KeyBlockInfo>> parse_key_block_infos(std::string_view bytes,
                                                               uint64_t block_count,
                                                               uint64_t entry_count,
                                                               uint64_t blocks_size) {
    const auto malformed = [] {
      return fail(MdictError::invalid_data("malformed keyword block info"));
    };
    std::vector<KeyBlockInfo> infos;
    ByteCursor cursor(bytes);
    uint64_t stored_total = 0, decoded_total = 0, entries_total = 0;
    while (!cursor.at_end()) {
      const auto entries = cursor.be(8);
      const auto first_size = cursor.be(2);
      if (!first_size || !cursor.take((*first_size + 1) * key_width())) return malformed();
      const auto last_size = cursor.be(2);
      if (!last_size || !cursor.take((*last_size + 1) * key_width())) return malformed();
      const auto stored_size = cursor.be(8);
      const auto decoded_size = cursor.be(8);
      if (!entries || !stored_size || !decoded_size) return malformed();
      if (*stored_size > kMaxBlockBytes) return fail(MdictError::resource_limit("block length"));
      if (!checked_add(stored_total, *stored_size, stored_total) ||
          !checked_add(decoded_total, *decoded_size, decoded_total) ||
          !checked_add(entries_total, *entries, entries_total)) {
        return malformed();
      }
      infos.push_back({*entries, *stored_size, *decoded_size});
    }
    if (infos.size() != block_count) {
      return fail(MdictError::invalid_data("keyword block count mismatch"));
    }
    if (stored_total != blocks_size) {
      return fail(MdictError::invalid_data("keyword block sizes mismatch"));
    }
    if (entries_total != entry_count) {
      return fail(MdictError::invalid_data("keyword count mismatch"));
    }
    if (decoded_total > kMaxKeywordIndexBytes) {
      return fail(MdictError::resource_limit("keyword index length"));
    }
    return infos;
  }

  // Entries of a decoded keyword block: an 8-byte record offset, then the key and its terminator
  // (one zero byte in an MDX, one zero UTF-16 unit in an MDD).
  MdictResult<void> parse_key_block(std::string_view bytes, uint64_t entries) {
    const auto malformed = [] { return fail(MdictError::invalid_data("malformed keyword block")); };
    ByteCursor cursor(bytes);
    for (uint64_t i = 0; i < entries; ++i) {
      const auto offset = cursor.be(8);
      if (!offset) return malformed();
      const size_t start = cursor.position();
      size_t end = start;
      if (key_width() == 1) {
        end = bytes.find('\0', start);
        if (end == std::string_view::npos) return malformed();
      } else {
        while (end + 1 < bytes.size() && (bytes[end] != '\0' || bytes[end + 1] != '\0')) end += 2;
        if (end + 1 >= bytes.size()) return malformed();
      }
      const std::string_view key = bytes.substr(start, end - start);
      cursor.take(end - start + key_width());
      if (key_width() == 1) {
        reader.keyword_text_ += utf8_lossy(key);
      } else {
        append_utf16le_as_utf8(key, reader.keyword_text_);
      }
      if (reader.keyword_text_.size() > UINT32_MAX) {
        return fail(MdictError::resource_limit("keyword index length"));
      }
      reader.keyword_ends_.push_back(static_cast<uint32_t>(reader.keyword_text_.size()));
      reader.record_offsets_.push_back(*offset);
    }
    return {};
  }

  MdictResult<void> read_record_index() {
    if (auto read = read_next(kRecordSectionHeaderBytes, "record section"); !read) return read;
    ByteCursor numbers(buffer);
    const uint64_t block_count = *numbers.be(8);
    const uint64_t entry_count = *numbers.be(8);
    const uint64_t info_size = *numbers.be(8);
    const uint64_t blocks_size = *numbers.be(8);
    if (entry_count != reader.keyword_count()) {
      return fail(MdictError::invalid_data("record count differs from keyword count"));
    }
    if (block_count > file_size() / 16 || info_size != block_count * 16) {
      return fail(MdictError::invalid_data("malformed record block info"));
    }
    if (auto read = read_next(info_size, "record block info"); !read) return read;
    if (blocks_size > file_size() || position > file_size() - blocks_size) {
      return fail(truncated("record blocks"));
    }

    ByteCursor cursor(buffer);
    reader.blocks_.reserve(static_cast<size_t>(block_count));
    uint64_t file_offset = position, decoded_offset = 0;
    for (uint64_t i = 0; i < block_count; ++i) {
      const uint64_t stored_size = *cursor.be(8);
      const uint64_t decoded_size = *cursor.be(8);
      if (stored_size < kBlockPrefixBytes) return fail(MdictError::invalid_data("truncated block"));
      if (stored_size > kMaxBlockBytes || decoded_size > kMaxBlockBytes) {
        return fail(MdictError::resource_limit("block length"));
      }
      if (decoded_size > (stored_size - kBlockPrefixBytes) * kMaxBlockExpansion + 64) {
        return fail(MdictError::invalid_data("block does not decode to its declared size"));
      }
      reader.blocks_.push_back({file_offset, stored_size, decoded_offset, decoded_size});
      if (!checked_add(file_offset, stored_size, file_offset)) {
        return fail(MdictError::resource_limit("record block file offset"));
      }
      if (!checked_add(decoded_offset, decoded_size, decoded_offset)) {
        return fail(MdictError::resource_limit("record stream position"));
      }
    }
    if (file_offset - position != blocks_size) {
      return fail(MdictError::invalid_data("record block sizes mismatch"));
    }
    reader.record_section_size_ = decoded_offset;
    return {};
  }

  // The MDD's keys sorted by their normalised form (file order among equals). MDict writers
  // usually store them in that order already, which makes this a single pass.
  void sort_resource_keys() {
    auto& sorted = reader.sorted_;
    sorted.resize(reader.keyword_count());
    for (uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    // Equal keys keep file order.
    const auto less = [&](uint32_t a, uint32_t b) {
      const int order = compare_resource_keys(reader.keyword(a), reader.keyword(b));
      return order != 0 ? order < 0 : a < b;
    };
    if (!std::ranges::is_sorted(sorted, less)) std::ranges::sort(sorted, less);
  }

  static MdictResult<MdictReader> open(const std::filesystem::path& path, FileHandle file,
                                       MdictFileKind kind) {
    try {
      MdictOpener opener;
      opener.reader.kind_ = kind;
      opener.reader.path_ = path;
      opener.reader.file_ = std::move(file);
      auto identity = opener.reader.file_.identity();
      if (!identity) return fail(identity.error());
      opener.reader.identity_ = *identity;
      for (auto step : {&MdictOpener::read_header, &MdictOpener::read_keyword_index,
                        &MdictOpener::read_record_index}) {
        if (auto done = (opener.*step)(); !done) return fail(done.error());
      }
      if (kind == MdictFileKind::Mdd) opener.sort_resource_keys();
      return std::move(opener.reader);
    } catch (const std::bad_alloc&) {
      return fail(MdictError::resource_limit("index allocation"));
    } catch (const std::length_error&) {
      return fail(MdictError::resource_limit("index allocation"));
    }
  }
};

MdictReader::MdictReader() = default;
MdictReader::MdictReader(MdictReader&&) noexcept = default;
MdictReader& MdictReader::operator=(MdictReader&&) noexcept = default;
MdictReader::~MdictReader() = default;

MdictResult<MdictReader> MdxFile::open(const std::filesystem::path& path, FileHandle file) {
  return MdictOpener::open(path, std::move(file), MdictFileKind::Mdx);
}

MdictResult<MdictReader> MddFile::open_handle(const std::filesystem::path& path, FileHandle file) {
  return MdictOpener::open(path, std::move(file), MdictFileKind::Mdd);
}

}  // namespace korvale::mdict
