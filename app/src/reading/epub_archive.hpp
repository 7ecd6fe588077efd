// A ZIP archive opened from memory with the checks that keep hostile books from exhausting memory:
// the sizes in the central directory are checked before anything is inflated, and an entry that
// inflates past its declared size or fails its CRC is refused.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvale::app::reading {

inline constexpr const char* kEpubTooLargeOrDamaged = "EPUB 文件过大或已损坏";

class EpubArchive {
 public:
  struct Entry {
    std::string name;  // as stored (UTF-8)
    uint64_t index = 0;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    uint32_t crc = 0;
    bool isFile = false;
  };

  static constexpr uint64_t kMaxTotalSize = 1ull << 30;
  static constexpr uint64_t kMaxEntrySize = 256ull << 20;
  static constexpr uint64_t kRatioCheckedFrom = 1ull << 20;
  static constexpr uint64_t kMaxRatio = 200;

  // Throws EbookFormatError: the ZIP reader's error for bytes that are no archive,
  // kEpubTooLargeOrDamaged for declared sizes beyond the limits. The bytes must outlive the
  // archive.
  explicit EpubArchive(QByteArrayView bytes);
  ~EpubArchive();
  EpubArchive(const EpubArchive&) = delete;
  EpubArchive& operator=(const EpubArchive&) = delete;

  const std::vector<Entry>& entries() const { return _entries; }
  // The entry's bytes; throws EbookFormatError(kEpubTooLargeOrDamaged) when it inflates beyond its
  // declared size, short of it, or with a wrong CRC.
  QByteArray read(const Entry& entry) const;

 private:
  struct Handle;
  std::unique_ptr<Handle> _handle;
  std::vector<Entry> _entries;
};

}  // namespace korvale::app::reading
