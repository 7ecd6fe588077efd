// A user's data folders for backup tests: a "support" root holding a learning database in WAL
// mode (with its side files) and a few plain files, and helpers to read a backup's raw records.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "local_backup/backup_export.hpp"
#include "temp_dir.hpp"

namespace korvale::local_backup::testing {

inline const std::string kKey =
    "00112233-44556677-8899aabb-ccddeeff-00112233-44556677-8899aabb-ccddeeff";

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class BackupFolders {
 public:
  BackupFolders() {
    std::filesystem::create_directories(support());
    std::filesystem::create_directories(out());
    auto db = db::Connection::open((support() / "korvale.db").string()).value();
    db.exec(
          "PRAGMA journal_mode=WAL;"
          "CREATE TABLE learning_items(id INTEGER PRIMARY KEY, darurid TEXT);"
          "CREATE TABLE review_events(id INTEGER PRIMARY KEY);"
          "INSERT INTO learning_items(darurid) VALUES ('harbour'),('lighthouse'),('market');"
          "INSERT INTO review_events VALUES (1);")
        .value();
    write_text(support() / "notes-wal", "not a side file: no notes beside it");
    write_text(support() / "recordings" / "a.wav", std::string(3'000'000, 'w'));
    write_text(support() / "recordings" / "empty.txt", "");
    std::filesystem::create_directories(support() / "empty-folder");
  }

  std::filesystem::path support() const { return dir_.path() / "data" / "support"; }
  std::filesystem::path out() const { return dir_.path() / "out"; }
  std::string output(const std::string& name = "backup.kvbak") const {
    return (out() / name).string();
  }
  std::vector<BackupRoot> roots() const { return {{"support", support().string()}}; }
  // The names in the output folder.
  std::vector<std::string> out_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  korvale::testing::TempDir dir_;
};

// Offsets of every record (its length field) in a backup file.
inline std::vector<size_t> record_offsets(const std::string& file) {
  std::vector<size_t> offsets;
  for (size_t at = 24; at + 4 <= file.size();) {
    offsets.push_back(at);
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= uint32_t(uint8_t(file[at + i])) << (8 * i);
    at += 4 + length;
  }
  return offsets;
}

}  // namespace korvale::local_backup::testing
