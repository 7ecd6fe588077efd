// Builds small PalmDOC MOBI files for the tests: a PDB record table, record 0 with the PalmDOC and
// MOBI headers (and an EXTH cover record), text records and image records.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvale::app::reading::testing {

inline void putU16(QByteArray& bytes, qsizetype at, uint32_t value) {
  bytes[at] = char(value >> 8);
  bytes[at + 1] = char(value);
}
inline void putU32(QByteArray& bytes, qsizetype at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (24 - 8 * i));
}

struct MobiLayout {
  std::string title = "Test Book";
  uint16_t compression = 1;
  uint16_t encryption = 0;
  uint16_t extraFlags = 0;
  std::vector<QByteArray> textRecords;  // as stored (already compressed, with trailing entries)
  uint32_t textLength = 0;              // 0: the sum of the stored record sizes
  std::vector<QByteArray> images;
  std::optional<uint32_t> coverIndex;
};

inline QByteArray buildPdb(const std::vector<QByteArray>& records) {
  QByteArray file(78 + 8 * qsizetype(records.size()) + 2, '\0');
  file.replace(0, 9, "test-book");
  file.replace(60, 8, "BOOKMOBI");
  putU16(file, 76, uint32_t(records.size()));
  qsizetype offset = file.size();
  for (size_t k = 0; k < records.size(); ++k) {
    putU32(file, 78 + 8 * qsizetype(k), uint32_t(offset));
    offset += records[k].size();
  }
  for (const auto& record : records) file.append(record);
  return file;
}

inline QByteArray buildMobi(const MobiLayout& layout) {
  QByteArray exth;
  if (layout.coverIndex) {
    exth = QByteArray(12 + 12, '\0');
    exth.replace(0, 4, "EXTH");
    putU32(exth, 4, uint32_t(exth.size()));
    putU32(exth, 8, 1);
    putU32(exth, 12, 201);
    putU32(exth, 16, 12);
    putU32(exth, 20, *layout.coverIndex);
  }
  const uint32_t mobiHeaderLength = 232;
  QByteArray record0(16 + mobiHeaderLength, '\0');
  uint32_t textLength = layout.textLength;
  if (textLength == 0) {
    for (const auto& record : layout.textRecords) textLength += uint32_t(record.size());
  }
  putU16(record0, 0, layout.compression);
  putU32(record0, 4, textLength);
  putU16(record0, 8, uint32_t(layout.textRecords.size()));
  putU16(record0, 10, 4096);
  putU16(record0, 12, layout.encryption);
  record0.replace(16, 4, "MOBI");
  putU32(record0, 20, mobiHeaderLength);
  putU32(record0, 24, 2);      // book
  putU32(record0, 28, 65001);  // UTF-8
  putU32(record0, 36, 6);      // file version: older than KF8
  putU32(record0, 108,
         layout.images.empty() ? 0xFFFFFFFF : uint32_t(1 + layout.textRecords.size()));
  putU32(record0, 128, layout.coverIndex ? 0x40 : 0);
  putU16(record0, 242, layout.extraFlags);
  record0.append(exth);
  putU32(record0, 84, uint32_t(record0.size()));
  putU32(record0, 88, uint32_t(layout.title.size()));
  record0.append(layout.title.data(), qsizetype(layout.title.size()));
  record0.append(QByteArray(4 - record0.size() % 4, '\0'));
  std::vector<QByteArray> records{record0};
  for (const auto& text : layout.textRecords) records.push_back(text);
  for (const auto& image : layout.images) records.push_back(image);
  return buildPdb(records);
}

}  // namespace korvale::app::reading::testing
