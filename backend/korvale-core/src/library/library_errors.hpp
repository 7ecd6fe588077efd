// Errors and small shared operations of the library store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/core_error.hpp"
#include "fs/file.hpp"

namespace korvale::library {

// The latest time the library accepts, in Unix milliseconds.
inline constexpr int64_t kMaxLibraryTimeMs = 8'640'000'000'000'000;

}  // namespace korvale::library

namespace korvale::library::repository {

// INVALID_ARGUMENT with details {"field": field}.
CoreError invalid_field(std::string_view field, std::string message);
// DATABASE_OPERATION_FAILED with details {"reason": "MANAGED_LIBRARY_STORAGE_FAILURE"}.
CoreError managed_storage_error(std::string message);
// INVALID_ARGUMENT "无法读取学习资源文件" with details {"path": the path as text}.
CoreError unreadable_file_error(const std::filesystem::path& path);
// INVALID_ARGUMENT "找不到指定的学习资源" with reason ENTITY_NOT_FOUND, the type and the id.
CoreError entity_not_found(std::string_view entity_type, std::string_view entity_id);
// INVALID_ARGUMENT on `field` with "必须是 UUID" unless the text is a UUID in a standard form.
Status require_uuid(std::string_view text, std::string_view field);
// INVALID_ARGUMENT on "clientRequestId" with "必须是 UUIDv7" unless it is a version-7 UUID.
Status require_client_request_id(std::string_view text);
// DATABASE_OPERATION_FAILED "读取幂等响应失败": a stored response that no longer reads.
CoreError stored_response_error();

// DATABASE_OPEN_FAILED "无法打开霁岚英语学习资源数据库", no details.
CoreError open_database_error();

// A path as text for messages, details and rows: malformed UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Both snapshots of one file must agree (same file, size and last-write time); otherwise
// INVALID_ARGUMENT "学习资源在导入期间发生了变化" with details {"path", "reason":
// "SOURCE_FILE_CHANGED"}.
Status ensure_file_unchanged(const std::filesystem::path& path,
                             const korvale::fs::FileIdentity& before,
                             const korvale::fs::FileIdentity& after);

// The system time in Unix milliseconds; DATABASE_OPERATION_FAILED "系统时钟早于 Unix epoch" or
// "系统时间超过支持范围" when it cannot be one.
Result<int64_t> now_ms();

}  // namespace korvale::library::repository
