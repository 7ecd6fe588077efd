#include "library/library_errors.hpp"

#include <chrono>
#include <limits>

#include "ids/uuid.hpp"
#include "text/unicode.hpp"

namespace korvale::library::repository {

CoreError invalid_field(std::string_view field, std::string message) {
  return CoreError::invalid_field(field, std::move(message));
}

CoreError managed_storage_error(std::string message) {
  return CoreError::database_operation(std::move(message))
      .with_details({{"reason", "MANAGED_LIBRARY_STORAGE_FAILURE"}});
}

CoreError unreadable_file_error(const std::filesystem::path& path) {
  return CoreError::make(ErrorKind::InvalidArgument, "无法读取学习资源文件")
      .with_details({{"path", path_text(path)}});
}

CoreError entity_not_found(std::string_view entity_type, std::string_view entity_id) {
  return CoreError::make(ErrorKind::InvalidArgument, "找不到指定的学习资源")
      .with_details({{"entityId", std::string(entity_id)},
                     {"entityType", std::string(entity_type)},
                     {"reason", "ENTITY_NOT_FOUND"}});
}

Status require_uuid(std::string_view text, std::string_view field) {
  if (!ids::parse_uuid(text)) return fail(invalid_field(field, "必须是 UUID"));
  return {};
}

Status require_client_request_id(std::string_view text) {
  const auto parsed = ids::parse_uuid(text);
  if (!parsed || ids::uuid_version(*parsed) != 7) {
    return fail(invalid_field("clientRequestId", "必须是 UUIDv7"));
  }
  return {};
}

CoreError stored_response_error() {
  return CoreError::database_operation("读取幂等响应失败");
}

CoreError open_database_error() {
  return CoreError::make(ErrorKind::DatabaseOpenFailed, "无法打开霁岚英语学习资源数据库");
}

std::string path_text(const std::filesystem::path& path) {
  return text::lossy_utf8(path.native());
}

Status ensure_file_unchanged(const std::filesystem::path& path,
                             const korvale::fs::FileIdentity& before,
                             const korvale::fs::FileIdentity& after) {
  if (before == after) return {};
  return fail(CoreError::make(ErrorKind::InvalidArgument, "学习资源在导入期间发生了变化")
                  .with_details({{"path", path_text(path)}, {"reason", "SOURCE_FILE_CHANGED"}}));
}

Result<int64_t> now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0)
    return fail(CoreError::database_operation("系统时钟早于 Unix epoch"));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  if (seconds.count() > std::numeric_limits<int64_t>::max() / 1000) {
    return fail(CoreError::database_operation("系统时间超过支持范围"));
  }
  return static_cast<int64_t>(seconds.count()) * 1000 +
         static_cast<int64_t>(nanos.count()) / 1'000'000;
}

}  // namespace korvale::library::repository
