#include "mdict_writer.hpp"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace korvale::mdict::testing {

namespace {

void append_be(std::string& out, uint64_t value, size_t width) {
  for (size_t i = width; i-- > 0;) out.push_back(static_cast<char>(value >> (8 * i)));
}

// UTF-8 to UTF-16LE (well-formed input assumed: fixtures are ours).
std::string utf16le(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    char32_t cp;
    size_t length;
    if (b < 0x80) {
      cp = b, length = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F, length = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F, length = 3;
    } else {
      cp = b & 0x07, length = 4;
    }
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    i += length;
    const auto unit = [&](char16_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    };
    if (cp >= 0x10000) {
      unit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      unit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string escape_attribute(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string deflate(std::string_view data, int level) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), data.size(), level) != Z_OK) {
    throw std::runtime_error("zlib compression failed");
  }
  out.resize(size);
  return out;
}

std::string lzo(std::string_view data) {
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready) throw std::runtime_error("lzo_init failed");
  std::string out(data.size() + data.size() / 16 + 64 + 3, '\0');
  std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
  lzo_uint size = out.size();
  if (lzo1x_1_compress(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       reinterpret_cast<unsigned char*>(out.data()), &size,
                       work.data()) != LZO_E_OK) {
    throw std::runtime_error("lzo compression failed");
  }
  out.resize(size);
  return out;
}

void spoil_checksum(std::string& block) {
  block[4] = static_cast<char>(block[4] ^ 0x5A);
}

class Writer {
 public:
  Writer(const std::vector<MdictEntry>& entries, const WriterOptions& options)
      : entries_(entries), options_(options), mdd_(options.kind == MdictFileKind::Mdd) {}

  MdictImage build() {
    write_header();
    write_keyword_section();
    write_record_section();
    return std::move(image_);
  }

 private:
  std::string key_bytes(std::string_view key) const {
    return mdd_ ? utf16le(key) : std::string(key);
  }
  size_t width() const { return mdd_ ? 2 : 1; }

  void write_header() {
    std::vector<std::pair<std::string, std::string>> attributes;
    if (!options_.omit_engine_version) {
      attributes.emplace_back("GeneratedByEngineVersion", options_.engine_version);
    }
    attributes.emplace_back("RequiredEngineVersion", "2.0");
    attributes.emplace_back("Encrypted", options_.encrypted_attribute.value_or(
                                             options_.encipher_key_index ? "2" : "0"));
    if (!options_.omit_encoding) {
      attributes.emplace_back("Encoding", options_.encoding.value_or(mdd_ ? "" : "UTF-8"));
    }
    if (!mdd_) attributes.emplace_back("Format", "Html");
    if (options_.title) attributes.emplace_back("Title", *options_.title);
    if (options_.description) attributes.emplace_back("Description", *options_.description);
    if (options_.stylesheet) attributes.emplace_back("StyleSheet", *options_.stylesheet);
    for (const auto& extra : options_.extra_attributes) attributes.push_back(extra);

    std::string text = mdd_ ? "<Library_Data" : "<Dictionary";
    for (const auto& [name, value] : attributes) {
      text += " " + name + "=\"" + escape_attribute(value) + "\"";
    }
    text += "/>\r\n";
    text.push_back('\0');
    const std::string header = utf16le(text);
    append_be(image_.bytes, header.size(), 4);
    image_.bytes += header;
    const uint32_t checksum = adler32(header);
    for (int i = 0; i < 4; ++i) image_.bytes.push_back(static_cast<char>(checksum >> (8 * i)));
  }

  uint64_t record_size(const MdictEntry& entry) const {
    return entry.record.size() + (zero_terminate() ? 1 : 0);
  }
  bool zero_terminate() const { return options_.zero_terminate_records.value_or(!mdd_); }

  void write_keyword_section() {
    std::string info, blocks;
    std::vector<std::string> stored_blocks;
    uint64_t record_offset = 0;
    const size_t per_block = std::max<size_t>(1, options_.keys_per_block);
    for (size_t first = 0; first < entries_.size(); first += per_block) {
      const size_t last = std::min(entries_.size(), first + per_block) - 1;
      std::string decoded;
      for (size_t i = first; i <= last; ++i) {
        uint64_t written = record_offset;
        for (const auto& [index, offset] : options_.record_offset_overrides) {
          if (index == i) written = offset;
        }
        append_be(decoded, written, 8);
        decoded += key_bytes(entries_[i].key);
        decoded.append(width(), '\0');
        record_offset += record_size(entries_[i]);
      }
      std::string stored = encode_block(options_.key_compression, decoded, options_.zlib_level);
      if (options_.bad_key_block_checksum == stored_blocks.size()) spoil_checksum(stored);

      const std::string first_key = key_bytes(entries_[first].key);
      const std::string last_key = key_bytes(entries_[last].key);
      append_be(info, last - first + 1, 8);
      append_be(info, first_key.size() / width(), 2);
      info += first_key;
      info.append(width(), '\0');
      append_be(info, last_key.size() / width(), 2);
      info += last_key;
      info.append(width(), '\0');
      append_be(info, stored.size(), 8);
      append_be(info, decoded.size(), 8);
      stored_blocks.push_back(std::move(stored));
    }

    std::string stored_info =
        encode_block(options_.key_info_compression, info, options_.zlib_level);
    if (options_.bad_key_info_checksum) spoil_checksum(stored_info);
    if (options_.encipher_key_index) encrypt_key_index_block(stored_info);
    uint64_t blocks_size = 0;
    for (const auto& block : stored_blocks) blocks_size += block.size();

    image_.keyword_section_offset = image_.bytes.size();
    std::array<uint64_t, 5> declared = {stored_blocks.size(), entries_.size(), info.size(),
                                        stored_info.size(), blocks_size};
    if (options_.adjust_keyword_section) options_.adjust_keyword_section(declared);
    std::string numbers;
    for (const uint64_t value : declared) append_be(numbers, value, 8);
    image_.bytes += numbers;
    append_be(image_.bytes, adler32(numbers), 4);
    image_.key_info_offset = image_.bytes.size();
    image_.bytes += stored_info;
    for (const auto& block : stored_blocks) {
      image_.key_block_offsets.push_back(image_.bytes.size());
      image_.bytes += block;
    }
  }

  // The decoded record stream cut into blocks.
  std::vector<std::string> record_block_data() const {
    const size_t target = std::max<size_t>(1, options_.record_block_bytes);
    std::vector<std::string> blocks(1);
    for (const auto& entry : entries_) {
      std::string record = entry.record;
      if (zero_terminate()) record.push_back('\0');
      if (!options_.records_cross_blocks) {
        if (blocks.back().size() >= target) blocks.emplace_back();
        blocks.back() += record;
        continue;
      }
      std::string_view rest(record);
      while (!rest.empty()) {
        if (blocks.back().size() >= target) blocks.emplace_back();
        const size_t take = std::min(rest.size(), target - blocks.back().size());
        blocks.back() += rest.substr(0, take);
        rest.remove_prefix(take);
      }
    }
    if (blocks.back().empty()) blocks.pop_back();
    return blocks;
  }

  void write_record_section() {
    const auto data = record_block_data();
    std::vector<std::string> stored;
    const auto& kinds = options_.record_compression;
    for (size_t i = 0; i < data.size(); ++i) {
      const auto kind = kinds.empty() ? BlockCompression::None : kinds[i % kinds.size()];
      stored.push_back(encode_block(kind, data[i], options_.zlib_level));
      if (options_.bad_record_block_checksum == i) spoil_checksum(stored.back());
    }
    uint64_t blocks_size = 0;
    for (const auto& block : stored) blocks_size += block.size();

    image_.record_section_offset = image_.bytes.size();
    append_be(image_.bytes, stored.size(), 8);
    append_be(image_.bytes, entries_.size(), 8);
    append_be(image_.bytes, stored.size() * 16, 8);
    append_be(image_.bytes, blocks_size, 8);
    for (size_t i = 0; i < stored.size(); ++i) {
      append_be(image_.bytes, stored[i].size(), 8);
      append_be(image_.bytes, data[i].size(), 8);
    }
    uint64_t decoded_offset = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
      image_.record_blocks.push_back(
          {image_.bytes.size(), stored[i].size(), decoded_offset, data[i].size()});
      decoded_offset += data[i].size();
      image_.bytes += stored[i];
    }
  }

  const std::vector<MdictEntry>& entries_;
  const WriterOptions& options_;
  const bool mdd_;
  MdictImage image_;
};

}  // namespace

std::string encode_block(BlockCompression compression, std::string_view data, int zlib_level) {
  std::string block;
  const auto kind = static_cast<uint32_t>(compression);
  for (int i = 0; i < 4; ++i) block.push_back(static_cast<char>(kind >> (8 * i)));
  append_be(block, adler32(data), 4);
  switch (compression) {
    case BlockCompression::None:
      block += data;
      break;
    case BlockCompression::Lzo:
      block += lzo(data);
      break;
    case BlockCompression::Zlib:
      block += deflate(data, zlib_level);
      break;
  }
  return block;
}

MdictImage build_mdict(const std::vector<MdictEntry>& entries, const WriterOptions& options) {
  return Writer(entries, options).build();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void patch_be(std::string& bytes, uint64_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    bytes.at(offset + i) = static_cast<char>(value >> (8 * (width - 1 - i)));
  }
}

}  // namespace korvale::mdict::testing
