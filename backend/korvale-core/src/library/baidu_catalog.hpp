// The cloud-drive catalogue ".korvale-baidu-catalog.json" that the application writes beside a
// folder chosen from Baidu Netdisk, and the backend's reading of it for the folder import.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/core_error.hpp"

namespace korvale::library {

struct BaiduCatalogFile {
  uint64_t id = 0;
  std::string path;  // absolute on the drive
  std::string name;  // the last component of path
  uint64_t size = 0;
  uint64_t modifiedAt = 0;
  bool isDirectory = false;
  std::string cloudHash;
  bool operator==(const BaiduCatalogFile&) const = default;
};

struct BaiduCatalog {
  uint32_t schemaVersion = 0;
  std::string accountId;
  std::vector<BaiduCatalogFile> files;
  bool operator==(const BaiduCatalog&) const = default;
};

inline constexpr size_t kMaxBaiduCatalogBytes = 16 * 1024 * 1024;

// Reads the file's content and applies the rules of a valid catalogue: over 16 MiB
// "网盘清单超过允许大小"; unreadable JSON, a version other than 1, an account id that is empty or
// not all digits, or over 10,000 files "网盘清单格式无效"; a bad entry "网盘文件信息无效". All
// INVALID_ARGUMENT errors.
Result<BaiduCatalog> read_baidu_catalog(std::string_view content);

}  // namespace korvale::library
