#include "epub_archive.hpp"

#include <zip.h>
#include <zlib.h>

#include "ebook_parser.hpp"

namespace korvale::app::reading {

struct EpubArchive::Handle {
  zip_t* archive = nullptr;
  ~Handle() {
    if (archive) zip_discard(archive);
  }
};

EpubArchive::EpubArchive(QByteArrayView bytes) : _handle(std::make_unique<Handle>()) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(bytes.data(), zip_uint64_t(bytes.size()), 0, &error);
  if (source == nullptr) {
    const std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw EbookFormatError(message);
  }
  _handle->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (_handle->archive == nullptr) {
    zip_source_free(source);
    const std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw EbookFormatError(message);
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(_handle->archive, 0);
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(_handle->archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS, &stat) != 0 ||
        stat.name == nullptr)
      throw EbookFormatError(kEpubTooLargeOrDamaged);
    Entry entry;
    entry.name = stat.name;
    entry.index = zip_uint64_t(i);
    entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    entry.compressedSize = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
    entry.crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
    entry.isFile = !entry.name.empty() && entry.name.back() != '/';
    total += entry.size;
    const bool tooLarge = entry.size > kMaxEntrySize || total > kMaxTotalSize;
    const bool tooDense =
        entry.size > kRatioCheckedFrom &&
        (entry.compressedSize == 0 || entry.size / entry.compressedSize > kMaxRatio);
    if (tooLarge || tooDense) throw EbookFormatError(kEpubTooLargeOrDamaged);
    _entries.push_back(std::move(entry));
  }
}

EpubArchive::~EpubArchive() = default;

QByteArray EpubArchive::read(const Entry& entry) const {
  zip_file_t* file = zip_fopen_index(_handle->archive, entry.index, 0);
  if (file == nullptr) throw EbookFormatError(kEpubTooLargeOrDamaged);
  QByteArray bytes(qsizetype(entry.size), Qt::Uninitialized);
  // One byte more than declared: an entry that still gives data has lied about its size.
  char extra = 0;
  const zip_int64_t got = entry.size > 0 ? zip_fread(file, bytes.data(), entry.size) : 0;
  const zip_int64_t beyond = got == zip_int64_t(entry.size) ? zip_fread(file, &extra, 1) : 0;
  zip_fclose(file);
  if (got != zip_int64_t(entry.size) || beyond != 0) throw EbookFormatError(kEpubTooLargeOrDamaged);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.constData()), size_t(bytes.size()));
  if (uint32_t(crc) != entry.crc) throw EbookFormatError(kEpubTooLargeOrDamaged);
  return bytes;
}

}  // namespace korvale::app::reading
