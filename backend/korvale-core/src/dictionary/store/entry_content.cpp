#include "dictionary/store/entry_content.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary::repository {

ContentCompressor::ContentCompressor() : compressor_(libdeflate_alloc_compressor(1)) {}

ContentCompressor::~ContentCompressor() {
  if (compressor_) libdeflate_free_compressor(compressor_);
}

Result<std::string_view> ContentCompressor::encode(std::string_view body, std::string& compressed) {
  if (!compressor_) return fail(store_error("压缩词典正文失败"));
  const size_t bound = libdeflate_zlib_compress_bound(compressor_, body.size());
  compressed.resize(bound);
  const size_t size =
      libdeflate_zlib_compress(compressor_, body.data(), body.size(), compressed.data(), bound);
  if (size == 0) return fail(store_error("完成词典正文压缩失败"));
  if (size < body.size()) {
    compressed.resize(size);
    return kZlibCodec;
  }
  compressed.clear();
  return kRawCodec;
}

Result<std::string> decode_content(std::string_view stored, std::string_view codec) {
  const auto failure = [] { return fail(store_error("解压词典正文失败")); };
  if (codec == kRawCodec) return std::string(stored);
  if (codec != kZlibCodec) return failure();
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return failure();
  std::string out;
  out.resize(std::min(std::max<size_t>(stored.size() * 4, 256), kMaximumEntryBytes + 1));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  stream.avail_in = static_cast<uInt>(stored.size());
  int rc = Z_OK;
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK || stream.total_out > kMaximumEntryBytes) break;
    if (stream.avail_out == 0) {
      // A stored body is at most 8 MiB; a stream that inflates past that is damaged.
      if (out.size() > kMaximumEntryBytes) break;
      out.resize(std::min(out.size() * 2, kMaximumEntryBytes + 1));
    } else if (stream.avail_in == 0) {
      break;  // truncated stream
    }
  }
  const auto produced = stream.total_out;
  inflateEnd(&stream);
  if (rc != Z_STREAM_END || produced > kMaximumEntryBytes) return failure();
  out.resize(produced);
  return out;
}

}  // namespace korvale::dictionary::repository
