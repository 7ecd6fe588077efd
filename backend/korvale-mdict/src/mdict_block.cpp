#include "mdict_block.hpp"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include "ripemd128.hpp"

namespace korvale::mdict {

namespace {

uint32_t load_le32(std::string_view bytes) {
  const auto b = [&](int i) { return uint32_t{static_cast<uint8_t>(bytes[i])}; };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

uint32_t load_be32(std::string_view bytes) {
  const auto b = [&](int i) { return uint32_t{static_cast<uint8_t>(bytes[i])}; };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

bool inflate_exact(std::string_view payload, char* out, size_t size) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  stream.avail_in = static_cast<uInt>(payload.size());
  stream.next_out = reinterpret_cast<Bytef*>(out);
  stream.avail_out = static_cast<uInt>(size);
  const int status = inflate(&stream, Z_FINISH);
  const bool complete = status == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  return complete;
}

bool lzo_ready() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

bool unlzo_exact(std::string_view payload, char* out, size_t size) {
  if (!lzo_ready()) return false;
  lzo_uint produced = size;
  const int status =
      lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                            reinterpret_cast<unsigned char*>(out), &produced, nullptr);
  return status == LZO_E_OK && produced == size;
}

// The cipher's key: RIPEMD-128 of the stored checksum bytes followed by 0x3695 (little-endian).
Ripemd128Digest key_index_key(std::string_view block) {
  std::string seed(block.substr(4, 4));
  seed += std::string_view("\x95\x36\x00\x00", 4);
  return ripemd128(seed);
}

}  // namespace

uint32_t adler32(std::string_view bytes) {
  return static_cast<uint32_t>(::adler32_z(
      ::adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

MdictResult<void> decode_block(std::string_view stored, uint64_t decoded_size, std::string& out) {
  if (stored.size() < kBlockPrefixBytes) return fail(MdictError::invalid_data("truncated block"));
  if (decoded_size > kMaxBlockBytes) return fail(MdictError::resource_limit("block length"));
  const uint32_t kind = load_le32(stored);
  const uint32_t checksum = load_be32(stored.substr(4));
  const std::string_view payload = stored.substr(kBlockPrefixBytes);
  const auto size = static_cast<size_t>(decoded_size);

  if (decoded_size > payload.size() * kMaxBlockExpansion + 64) {
    return fail(MdictError::invalid_data("block does not decode to its declared size"));
  }

  bool decoded = false;
  switch (kind) {
    case static_cast<uint32_t>(BlockCompression::None):
      decoded = payload.size() == size;
      if (decoded) out.assign(payload);
      break;
    case static_cast<uint32_t>(BlockCompression::Lzo):
    case static_cast<uint32_t>(BlockCompression::Zlib):
      // `size`, not the lambda's argument: libstdc++ 12 may pass the grown capacity.
      out.resize_and_overwrite(size, [&](char* data, size_t) {
        decoded = kind == static_cast<uint32_t>(BlockCompression::Zlib)
                      ? inflate_exact(payload, data, size)
                      : unlzo_exact(payload, data, size);
        return size;
      });
      break;
    default:
      return fail({MdictErrorKind::UnsupportedCompression, "block type " + std::to_string(kind)});
  }
  if (!decoded) return fail(MdictError::invalid_data("block does not decode to its declared size"));
  if (adler32(out) != checksum) return fail(MdictError::invalid_data("block checksum mismatch"));
  return {};
}

void decrypt_key_index_block(std::string& block) {
  if (block.size() <= kBlockPrefixBytes) return;
  const auto key = key_index_key(block);
  uint8_t previous = 0x36;
  for (size_t i = kBlockPrefixBytes; i < block.size(); ++i) {
    const auto stored = static_cast<uint8_t>(block[i]);
    const size_t n = i - kBlockPrefixBytes;
    uint8_t plain = static_cast<uint8_t>(stored >> 4 | stored << 4);
    plain ^= previous ^ static_cast<uint8_t>(n) ^ key[n % key.size()];
    previous = stored;
    block[i] = static_cast<char>(plain);
  }
}

void encrypt_key_index_block(std::string& block) {
  if (block.size() <= kBlockPrefixBytes) return;
  const auto key = key_index_key(block);
  uint8_t previous = 0x36;
  for (size_t i = kBlockPrefixBytes; i < block.size(); ++i) {
    const size_t n = i - kBlockPrefixBytes;
    const auto mixed = static_cast<uint8_t>(static_cast<uint8_t>(block[i]) ^ previous ^
                                            static_cast<uint8_t>(n) ^ key[n % key.size()]);
    const auto stored = static_cast<uint8_t>(mixed >> 4 | mixed << 4);
    previous = stored;
    block[i] = static_cast<char>(stored);
  }
}

}  // namespace korvale::mdict
