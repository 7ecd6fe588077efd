// The one error value of every backend store. Failures travel as std::expected<T, CoreError>;
// the call interface turns a CoreError into its error record without changing any of its parts.
// Header-only, so the MDict reader can report it without linking the stores.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvale {

// The stored byte values are part of the call interface; never reorder.
enum class ErrorKind : uint8_t {
  InvalidArgument = 0,
  DictionaryFileNotFound = 1,
  DictionaryFormatUnsupported = 2,
  DictionaryParseFailed = 3,
  DictionaryEncodingUnsupported = 4,
  DictionaryNotImported = 5,
  DatabaseOpenFailed = 6,
  DatabaseOperationFailed = 7,
  Internal = 8,
};

// "INVALID_ARGUMENT", "DATABASE_OPERATION_FAILED", ...
std::string_view code_text(ErrorKind kind);
// The code text as a JSON text value, for errors that name another error's code in their details.
nlohmann::json code_string(ErrorKind kind);

struct CoreError {
  std::string message;
  // Ordered by key (nlohmann::json objects are std::map based), so the text lists keys in
  // ascending byte order.
  nlohmann::json details = nlohmann::json::object();
  bool retryable = false;
  ErrorKind kind = ErrorKind::Internal;

  static CoreError make(ErrorKind kind, std::string message);
  // Kind 7 with a fixed message naming the failed step; the database's own text is never kept.
  static CoreError database_operation(std::string message);
  static CoreError internal(std::string message);
  // Kind 0 with details {"field": field}.
  static CoreError invalid_field(std::string_view field, std::string message);
  static CoreError client_request_id_conflict(std::string_view client_request_id,
                                              std::string_view existing_operation);
  static CoreError revision_conflict(std::string_view entity_type, std::string_view entity_id,
                                     uint64_t expected_revision, uint64_t actual_revision);
  static CoreError entity_not_found(std::string_view entity_type, std::string_view entity_id);

  // Replaces the details; message, kind and retryable flag stay.
  CoreError with_details(nlohmann::json new_details) &&;
  CoreError& retryable_if(bool value) {
    retryable = value;
    return *this;
  }

  std::string_view code() const { return code_text(kind); }
  bool operator==(const CoreError&) const = default;
};

template <class T>
using Result = std::expected<T, CoreError>;
using Status = std::expected<void, CoreError>;

inline std::unexpected<CoreError> fail(CoreError error) {
  return std::unexpected<CoreError>(std::move(error));
}

// --- definitions -------------------------------------------------------------------------
namespace detail {
inline constexpr std::array<std::string_view, 9> kCodeTexts = {
    "INVALID_ARGUMENT",        "DICTIONARY_FILE_NOT_FOUND",       "DICTIONARY_FORMAT_UNSUPPORTED",
    "DICTIONARY_PARSE_FAILED", "DICTIONARY_ENCODING_UNSUPPORTED", "DICTIONARY_NOT_IMPORTED",
    "DATABASE_OPEN_FAILED",    "DATABASE_OPERATION_FAILED",       "INTERNAL",
};
}  // namespace detail

inline std::string_view code_text(ErrorKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < detail::kCodeTexts.size() ? detail::kCodeTexts[index] : detail::kCodeTexts.back();
}

inline nlohmann::json code_string(ErrorKind kind) {
  return std::string(code_text(kind));
}

inline CoreError CoreError::make(ErrorKind kind, std::string message) {
  CoreError error;
  error.kind = kind;
  error.message = std::move(message);
  return error;
}

inline CoreError CoreError::database_operation(std::string message) {
  return make(ErrorKind::DatabaseOperationFailed, std::move(message));
}

inline CoreError CoreError::internal(std::string message) {
  return make(ErrorKind::Internal, std::move(message));
}

inline CoreError CoreError::invalid_field(std::string_view field, std::string message) {
  auto error = make(ErrorKind::InvalidArgument, std::move(message));
  error.details["field"] = std::string(field);
  return error;
}

inline CoreError CoreError::client_request_id_conflict(std::string_view client_request_id,
                                                       std::string_view existing_operation) {
  auto error = make(ErrorKind::InvalidArgument, "请求标识已用于其他操作");
  error.details["reason"] = "CLIENT_REQUEST_ID_CONFLICT";
  error.details["clientRequestId"] = std::string(client_request_id);
  error.details["existingOperation"] = std::string(existing_operation);
  return error;
}

inline CoreError CoreError::revision_conflict(std::string_view entity_type,
                                              std::string_view entity_id,
                                              uint64_t expected_revision,
                                              uint64_t actual_revision) {
  auto error = make(ErrorKind::InvalidArgument, "数据已在其他操作中更新");
  error.details["reason"] = "REVISION_CONFLICT";
  error.details["entityType"] = std::string(entity_type);
  error.details["entityId"] = std::string(entity_id);
  error.details["expectedRevision"] = expected_revision;
  error.details["actualRevision"] = actual_revision;
  return error;
}

inline CoreError CoreError::entity_not_found(std::string_view entity_type,
                                             std::string_view entity_id) {
  auto error = make(ErrorKind::InvalidArgument, "找不到指定的学习数据");
  error.details["reason"] = "ENTITY_NOT_FOUND";
  error.details["entityType"] = std::string(entity_type);
  error.details["entityId"] = std::string(entity_id);
  return error;
}

inline CoreError CoreError::with_details(nlohmann::json new_details) && {
  details = std::move(new_details);
  return std::move(*this);
}

}  // namespace korvale
