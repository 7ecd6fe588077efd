// The stored block of MDict files: a 4-byte little-endian compression kind (0 none, 1 LZO,
// 2 zlib), the big-endian Adler-32 of the decoded bytes, then the payload. Keyword-index blocks
// of files with `Encrypted` bit 2 are enciphered after those 8 bytes with a key derived from the
// block's checksum by RIPEMD-128.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mdict_error.hpp"

namespace korvale::mdict {

enum class BlockCompression : uint32_t { None = 0, Lzo = 1, Zlib = 2 };

inline constexpr size_t kBlockPrefixBytes = 8;
// No decoded block, and no stored block, may be larger than this; a file that says otherwise is
// refused before anything is allocated for it.
inline constexpr uint64_t kMaxBlockBytes = 64ull << 20;
// Neither deflate nor LZO1X turns one stored byte into more than 1,032 decoded bytes, so a block
// that claims more is lying; refusing the claim keeps a small damaged block from costing a large
// allocation.
inline constexpr uint64_t kMaxBlockExpansion = 1032;

uint32_t adler32(std::string_view bytes);

// Decodes `stored` into `out` (replacing its content), which must come out exactly
// `decoded_size` bytes long with the stored checksum. The caller bounds `decoded_size`.
MdictResult<void> decode_block(std::string_view stored, uint64_t decoded_size, std::string& out);

// Deciphers (or, for writers, enciphers) the bytes after the 8-byte prefix of a keyword-index
// block in place.
void decrypt_key_index_block(std::string& block);
void encrypt_key_index_block(std::string& block);

}  // namespace korvale::mdict
