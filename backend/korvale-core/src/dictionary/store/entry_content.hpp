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

struct EncodedContent {
  std::string bytes;
  const char* codec = "RAW_UTF8";
};

// One compressor serves a whole import. Entry bodies are short, and for short inputs zlib's
// stream set-up costs more than the compression; libdeflate compresses a whole buffer at once
// into the same zlib format.
class ContentCompressor {
 public:
  ContentCompressor();
  ~ContentCompressor();
  ContentCompressor(const ContentCompressor&) = delete;
  ContentCompressor& operator=(const ContentCompressor&) = delete;
  // Failures: "压缩词典正文失败", "完成词典正文压缩失败".
  Result<EncodedContent> encode(std::string_view body);

 private:
  libdeflate_compressor* compressor_ = nullptr;
  std::string buffer_;  // output room, kept from one body to the next
};

// The body text of a stored entry; an inflation failure, an unknown codec or a body over 8 MiB
// fails with "解压词典正文失败".
Result<std::string> decode_content(std::string_view stored, std::string_view codec);

}  // namespace korvale::dictionary::repository
