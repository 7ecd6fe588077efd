// Writes a reflowable book as a MOBI file (PalmDOC header, MOBI header, EXTH cover, uncompressed
// UTF-8 text records of at most 4096 bytes cut at character boundaries, image records, end record).
// Text and images stream to two spool files ("text", "images") in the working folder; finish()
// copies them once into the output. Chapter markers and the contents page it leaves in the text
// are what the MOBI reader turns back into chapters. One caller at a time.
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvale::app::reading {

class MobiBookWriter {
 public:
  // Throws std::system_error when a spool cannot be created.
  MobiBookWriter(const QString& directory, std::string title);
  ~MobiBookWriter();
  MobiBookWriter(const MobiBookWriter&) = delete;
  MobiBookWriter& operator=(const MobiBookWriter&) = delete;

  // The 1-based image number; a known name adds nothing. `cover` makes it the cover.
  int addImage(const std::string& name, const QByteArray& bytes, bool cover = false);
  void startChapter(const std::string& title, int depth,
                    const std::vector<std::pair<int, std::string>>& more = {});
  void write(std::string_view html);
  void flushPage();
  // Throws EbookFormatError before the output is opened when the book exceeds the format's limits;
  // std::system_error for file errors.
  void finish(const QString& outputFile);
  void close();

  // The failure of a layout of `records` records ending at byte `fileEnd`, or none.
  static std::optional<std::string> layoutError(uint64_t records, uint64_t fileEnd);
  const std::vector<int64_t>& textRecordSizes() const { return _textRecordSizes; }

 private:
  struct TocEntry {
    int depth;
    int64_t offset;
    std::string title;
  };

  void appendToSpool(QFile& spool, QByteArrayView bytes);

  QString _directory;
  std::string _title;
  QFile _textSink;
  QFile _imageSink;
  std::vector<int64_t> _textRecordSizes{0};
  std::vector<int64_t> _imageRecordSizes;
  std::map<std::string, int> _imageNumbers;
  std::vector<TocEntry> _tocEntries;
  int64_t _textLength = 0;
  int64_t _guidePointer = 0;
  std::optional<int> _coverImageNumber;
  bool _closed = false;
};

}  // namespace korvale::app::reading
