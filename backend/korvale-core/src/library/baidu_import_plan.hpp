// Planning the import of a folder downloaded from Baidu Netdisk, chosen through the catalogue the
// application writes beside the downloads. A media file whose download is complete and unchanged
// (its sidecar names the catalogue's version and the file's SHA-256) is planned like any local
// file; one that is not yet downloaded becomes a reference source, identified by the remote file
// (account, remote path, version) until its bytes arrive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error/core_error.hpp"
#include "library/baidu_catalog.hpp"
#include "library/import_planning.hpp"

namespace korvale::library::repository {

inline constexpr std::string_view kBaiduCatalogFileName = ".korvale-baidu-catalog.json";

bool is_baidu_catalog_file(const std::filesystem::path& path);

// "<id>:<modifiedAt>:<size>:<cloudHash>".
std::string baidu_file_version(const BaiduCatalogFile& entry);

// Whether the entry's local copy in `root` is complete: its sidecar "<name>.baidu.json" names the
// entry's version and the SHA-256 of the file, and the file has the catalogue's size. Never fails.
bool is_verified_baidu_download(const BaiduCatalogFile& entry, const std::filesystem::path& root);

// The sources of the catalogue's mp3 and mp4 entries, in catalogue order. Catalogue failures name
// the field "rootPath": "无法读取网盘清单", "网盘清单超过允许大小", "网盘清单格式无效",
// "网盘文件信息无效".
Result<std::vector<PlannedSource>> plan_baidu_catalog_import(const std::filesystem::path& catalog,
                                                             const std::filesystem::path& root);

}  // namespace korvale::library::repository
