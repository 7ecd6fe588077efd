// How entry bodies are stored: zlib format (level 1, with its header) when that is shorter, as
// codec "ZLIB_UTF8", otherwise the UTF-8 bytes as they are, "RAW_UTF8".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "error/core_error.hpp"

struct libdeflate_compressor;

namespace korvale::dictionary::repository {

inline constexpr size_t kMaximumEntryBytes = 8388608;

inline constexpr std::string_view kRawCodec = "RAW_UTF8";
inline constexpr std::string_view kZlibCodec = "ZLIB_UTF8";

// One compressor serves many bodies, one at a time; bodies compressed by different compressors come
// out the same. Entry bodies are short, and for short inputs zlib's stream set-up costs more than
// the compression; libdeflate compresses a whole buffer at once into the same zlib format.
class ContentCompressor {
 public:
  ContentCompressor();
  ~ContentCompressor();
  ContentCompressor(const ContentCompressor&) = delete;
  ContentCompressor& operator=(const ContentCompressor&) = delete;
  // Compresses `body` into `compressed` (its capacity is reused) and returns kZlibCodec when that
  // is shorter than the body; otherwise leaves `compressed` empty and returns kRawCodec, and the
  // body is stored as it is. Failures: "压缩词典正文失败", "完成词典正文压缩失败".
  Result<std::string_view> encode(std::string_view body, std::string& compressed);

 private:
  libdeflate_compressor* compressor_ = nullptr;
};

// The body text of a stored entry; an inflation failure, an unknown codec or a body over 8 MiB
// fails with "解压词典正文失败".
Result<std::string> decode_content(std::string_view stored, std::string_view codec);

}  // namespace korvale::dictionary::repository
