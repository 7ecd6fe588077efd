// The one failure of the translation cache and the tokenizer: a Chinese message naming what went
// wrong. The call interface answers it with the code "TRANSLATION", details "{}", retryable.
#pragma once

#include <expected>
#include <string>

namespace korvale::translation {

struct TranslationError {
  std::string message;
  bool operator==(const TranslationError&) const = default;
};

template <class T>
using TranslationResult = std::expected<T, TranslationError>;

inline std::unexpected<TranslationError> translation_failure(const char* message) {
  return std::unexpected(TranslationError{message});
}

}  // namespace korvale::translation
