// The fingerprint of a pronunciation pack's MDD.

#include <openssl/evp.h>

#include <memory>

#include "mdict_text.hpp"
#include "pronunciation.hpp"

namespace korvale::mdict::pronunciation {

namespace {

constexpr size_t kPieceBytes = 64 << 10;

PronunciationError changed(const char* what) {
  return PronunciationError::make(PronunciationErrorKind::GeneratedMddValidation, what);
}

// The file at the reader's path, and the reader's own handle, are still the file it opened.
bool still_the_same(const MdictReader& mdd) {
  return mdd.verify_unchanged().has_value();
}

}  // namespace

PronunciationResult<std::string> fingerprint_mdd(const MdictReader& mdd) {
  if (!still_the_same(mdd)) return std::unexpected(changed("MDD fingerprint changed"));

  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(PronunciationError::io("hash pronunciation MDD", "SHA-256 unavailable"));
  }
  const uint64_t size = mdd.file_size();
  std::string piece;
  for (uint64_t offset = 0; offset < size; offset += piece.size()) {
    const auto length = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, size - offset));
    if (auto read = read_file_section(mdd.file(), offset, length, piece); !read) {
      if (read.error().kind == MdictErrorKind::InvalidData) {
        return std::unexpected(changed("pronunciation MDD changed while hashing"));
      }
      return std::unexpected(PronunciationError::io("hash pronunciation MDD", read.error().detail));
    }
    EVP_DigestUpdate(context.get(), piece.data(), piece.size());
  }
  unsigned char digest[32];
  unsigned int digest_size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &digest_size);

  if (!still_the_same(mdd)) {
    return std::unexpected(changed("pronunciation MDD changed while hashing"));
  }
  return lower_hex(std::string_view(reinterpret_cast<const char*>(digest), digest_size));
}

}  // namespace korvale::mdict::pronunciation
