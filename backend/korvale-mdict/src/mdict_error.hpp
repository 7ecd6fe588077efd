// The MDict reader's own error, and its translation into the backend's CoreError.
//
// The reader reports what went wrong in Darurid (`description()`, e.g. "invalid MDX data: block
// checksum mismatch"); the dictionary import and the resource service show the user a Chinese
// message chosen by the error's kind and keep the description as the `reason` detail. The two
// callers choose different messages, hence two translations.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "error/core_error.hpp"

namespace korvale::mdict {

enum class MdictErrorKind : uint8_t {
  Io,
  InvalidData,
  InvalidResourceKey,
  UnsupportedEngineVersion,
  UnsupportedEncoding,
  PasswordEncrypted,
  UnsupportedCompression,
  ResourceLimit,
};

struct MdictError {
  MdictErrorKind kind = MdictErrorKind::InvalidData;
  // The variable part of the description: what is wrong, the version or encoding text, the limit
  // that was hit. Empty for PasswordEncrypted.
  std::string detail;

  static MdictError io(std::string detail) { return {MdictErrorKind::Io, std::move(detail)}; }
  static MdictError invalid_data(std::string detail) {
    return {MdictErrorKind::InvalidData, std::move(detail)};
  }
  static MdictError invalid_resource_key(std::string detail) {
    return {MdictErrorKind::InvalidResourceKey, std::move(detail)};
  }
  static MdictError resource_limit(std::string detail) {
    return {MdictErrorKind::ResourceLimit, std::move(detail)};
  }

  // "invalid MDX data: {detail}", "password-encrypted MDX files are unsupported", ...
  std::string description() const;
  bool operator==(const MdictError&) const = default;
};

template <class T>
using MdictResult = std::expected<T, MdictError>;

inline std::unexpected<MdictError> fail(MdictError error) {
  return std::unexpected<MdictError>(std::move(error));
}

// The error an MDX import reports: kind and Chinese message by the error's kind, details `path`,
// `format` "MDICT_MDX" and `reason` (the description).
CoreError mdx_import_error(std::string_view path, const MdictError& error);

// The error a resource read from an MDD volume reports: kind and Chinese message by the error's
// kind, details `path` (the volume) and `reason` (the description).
CoreError mdd_resource_error(std::string_view path, const MdictError& error);

}  // namespace korvale::mdict
