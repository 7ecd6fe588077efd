#include "error/core_error.hpp"

#include <array>

namespace korvale {

namespace {
constexpr std::array<std::string_view, 9> kCodeTexts = {
    "INVALID_ARGUMENT",          "DICTIONARY_FILE_NOT_FOUND",
    "DICTIONARY_FORMAT_UNSUPPORTED", "DICTIONARY_PARSE_FAILED",
    "DICTIONARY_ENCODING_UNSUPPORTED", "DICTIONARY_NOT_IMPORTED",
    "DATABASE_OPEN_FAILED",      "DATABASE_OPERATION_FAILED",
    "INTERNAL",
};
}  // namespace

std::string_view code_text(ErrorKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < kCodeTexts.size() ? kCodeTexts[index] : kCodeTexts.back();
}

nlohmann::json code_string(ErrorKind kind) { return std::string(code_text(kind)); }

CoreError CoreError::make(ErrorKind kind, std::string message) {
  CoreError error;
  error.kind = kind;
  error.message = std::move(message);
  return error;
}

CoreError CoreError::database_operation(std::string message) {
  return make(ErrorKind::DatabaseOperationFailed, std::move(message));
}

CoreError CoreError::internal(std::string message) {
  return make(ErrorKind::Internal, std::move(message));
}

CoreError CoreError::invalid_field(std::string_view field, std::string message) {
  auto error = make(ErrorKind::InvalidArgument, std::move(message));
  error.details["field"] = std::string(field);
  return error;
}

CoreError CoreError::client_request_id_conflict(std::string_view client_request_id,
                                                std::string_view existing_operation) {
  auto error = make(ErrorKind::InvalidArgument, "请求标识已用于其他操作");
  error.details["reason"] = "CLIENT_REQUEST_ID_CONFLICT";
  error.details["clientRequestId"] = std::string(client_request_id);
  error.details["existingOperation"] = std::string(existing_operation);
  return error;
}

CoreError CoreError::revision_conflict(std::string_view entity_type, std::string_view entity_id,
                                       uint64_t expected_revision, uint64_t actual_revision) {
  auto error = make(ErrorKind::InvalidArgument, "数据已在其他操作中更新");
  error.details["reason"] = "REVISION_CONFLICT";
  error.details["entityType"] = std::string(entity_type);
  error.details["entityId"] = std::string(entity_id);
  error.details["expectedRevision"] = expected_revision;
  error.details["actualRevision"] = actual_revision;
  return error;
}

CoreError CoreError::entity_not_found(std::string_view entity_type, std::string_view entity_id) {
  auto error = make(ErrorKind::InvalidArgument, "找不到指定的学习数据");
  error.details["reason"] = "ENTITY_NOT_FOUND";
  error.details["entityType"] = std::string(entity_type);
  error.details["entityId"] = std::string(entity_id);
  return error;
}

CoreError CoreError::with_details(nlohmann::json new_details) && {
  details = std::move(new_details);
  return std::move(*this);
}

}  // namespace korvale
