// The parsed records of each library file, remembered under the file's identity (device, inode,
// size, modification time in nanoseconds). A file replaced by a rename or rewritten in place has
// another identity, so every read still sees the file as it is on disk; only the parse is saved.
#pragma once

#include <sys/stat.h>

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "reading_book.hpp"

namespace korvale::app::reading {

struct LibraryFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;

  // None when the file does not exist.
  static std::optional<LibraryFileIdentity> of(const QString& path);
  bool operator==(const LibraryFileIdentity&) const = default;
};

// The records of a library file; with the text of each record when this process wrote the file
// (a save then reuses the texts of the records it does not change), otherwise without texts.
struct LibraryRecords {
  std::vector<ReadingBook> books;
  std::vector<std::shared_ptr<const std::string>> texts;  // empty, or one per book
};

class ParsedLibraryCache {
 public:
  std::optional<LibraryRecords> find(const QString& path, const LibraryFileIdentity& identity);
  void store(const QString& path, const LibraryFileIdentity& identity, LibraryRecords records);

 private:
  struct Entry {
    LibraryFileIdentity identity;
    LibraryRecords records;
  };
  std::mutex _mutex;
  std::map<QString, Entry> _entries;
};

ParsedLibraryCache& parsedLibraryCache();

}  // namespace korvale::app::reading
