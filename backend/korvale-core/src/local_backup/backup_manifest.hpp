// The manifest records of a local backup file: the closing record of every stored file and the
// report that ends the stream (also the result text of the export and inspection calls). Written
// and read with the record codecs (to_json_text / from_json_text).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvale::local_backup {

struct BackupFileInfo {
  std::string path;    // relative, parts separated by "/"
  uint64_t bytes = 0;  // content length before compression
  std::string sha256;  // of the content, lower-case hex
  bool operator==(const BackupFileInfo&) const = default;
};

struct BackupReport {
  uint32_t formatVersion = 0;
  uint64_t createdAtMs = 0;
  std::vector<BackupFileInfo> files;               // in stream order
  std::map<std::string, uint64_t> databaseCounts;  // rows per counted table, by table name
  uint64_t totalBytes = 0;                         // sum of the files' bytes
  bool operator==(const BackupReport&) const = default;
};

}  // namespace korvale::local_backup
