// The failures of the sync codec and the sync cryptography: one fixed machine code text each
// ("INVALID_NONCE", "AUTHENTICATION_FAILED", ...) and nothing else. Other devices see these codes
// (an ingest records them as the reason of an invalid object); the store turns them into its own
// errors with a Chinese message.
#pragma once

#include <expected>
#include <string_view>

namespace korvale::sync {

using FailureCode = std::string_view;  // always a string literal

template <class T>
using CodeResult = std::expected<T, FailureCode>;
using CodeStatus = std::expected<void, FailureCode>;

inline std::unexpected<FailureCode> refuse(FailureCode code) {
  return std::unexpected<FailureCode>(code);
}

}  // namespace korvale::sync
