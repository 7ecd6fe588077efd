#include "mobi_book_writer.hpp"

#include <QDir>
#include <cerrno>
#include <system_error>

#include "ebook_parser.hpp"
#include "html_text.hpp"

namespace korvale::app::reading {
namespace {

constexpr int64_t kRecordSize = 4096;
constexpr std::string_view kStyle =
    "<style>.kv-pdf-heading {\n  text-align: start !important;\n  text-indent: 0 !important;\n"
    "  line-height: 1.28 !important;\n  margin: .2em 0 .7em !important;\n  break-after: avoid;\n}\n"
    "p.kv-pdf-short { text-align: start !important; }\n.kv-pdf-figure {\n  margin: .8em 0 .95em "
    "!important;\n"
    "  break-inside: avoid;\n  -webkit-column-break-inside: avoid;\n}\n"
    ".kv-pdf-figure > img { margin: 0 auto !important; max-height: 68vh !important; }\n"
    ".kv-pdf-figure.kv-pdf-captioned > img { max-height: 55vh !important; }\n.kv-pdf-figure > "
    ".kv-pdf-caption {\n"
    "  text-align: start !important;\n  text-indent: 0 !important;\n  font-size: .78em "
    "!important;\n"
    "  line-height: 1.42 !important;\n  margin: .42em 0 0 !important;\n}\n</style>";

[[noreturn]] void fileError(const QFile& file, const char* what) {
  throw std::system_error(errno ? errno : EIO, std::generic_category(),
                          std::string(what) + " " + file.fileName().toStdString());
}

std::string filePosition(int64_t position) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%010lld", static_cast<long long>(position));
  return buffer;
}

void putU16(QByteArray& bytes, qsizetype at, uint32_t value) {
  bytes[at] = char(value >> 8);
  bytes[at + 1] = char(value);
}
void putU32(QByteArray& bytes, qsizetype at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (24 - 8 * i));
}

}  // namespace

MobiBookWriter::MobiBookWriter(const QString& directory, std::string title)
    : _directory(directory),
      _title(std::move(title)),
      _textSink(QDir(directory).filePath(QStringLiteral("text"))),
      _imageSink(QDir(directory).filePath(QStringLiteral("images"))) {
  if (!_textSink.open(QIODevice::WriteOnly | QIODevice::Truncate))
    fileError(_textSink, "cannot create");
  if (!_imageSink.open(QIODevice::WriteOnly | QIODevice::Truncate))
    fileError(_imageSink, "cannot create");
  write(
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"><title>");
  write(html::htmlEscaped(_title, html::HtmlEscape::anyContext));
  write("</title>");
  write(kStyle);
  write("</head><body><guide><reference type=\"toc\" title=\"Contents\" filepos=\"");
  _guidePointer = _textLength;
  write("0000000000\" /></guide>");
}

MobiBookWriter::~MobiBookWriter() {
  close();
}

void MobiBookWriter::appendToSpool(QFile& spool, QByteArrayView bytes) {
  if (spool.write(bytes.data(), bytes.size()) != bytes.size()) fileError(spool, "cannot write");
}

int MobiBookWriter::addImage(const std::string& name, const QByteArray& bytes, bool cover) {
  auto [entry, added] = _imageNumbers.try_emplace(name, int(_imageRecordSizes.size()) + 1);
  if (added) {
    appendToSpool(_imageSink, bytes);
    _imageRecordSizes.push_back(bytes.size());
  }
  if (cover) _coverImageNumber = entry->second;
  return entry->second;
}

void MobiBookWriter::write(std::string_view html) {
  const QByteArrayView bytes(html.data(), qsizetype(html.size()));
  appendToSpool(_textSink, bytes);
  _textLength += bytes.size();
  const int64_t n = bytes.size();
  for (int64_t b = 0; b < n;) {
    int64_t i = std::min(n, b + kRecordSize - _textRecordSizes.back());
    while (i > b && i < n && (uint8_t(bytes[i]) & 0xC0) == 0x80) --i;
    if (i == b) {
      _textRecordSizes.push_back(0);
    } else {
      _textRecordSizes.back() += i - b;
      b = i;
    }
  }
}

void MobiBookWriter::startChapter(const std::string& title, int depth,
                                  const std::vector<std::pair<int, std::string>>& more) {
  if (!_tocEntries.empty()) write("<mbp:pagebreak/>");
  _tocEntries.push_back({depth, _textLength, title});
  for (const auto& [moreDepth, moreTitle] : more)
    _tocEntries.push_back({moreDepth, _textLength, moreTitle});
  write("<div data-pdf-chapter=\"" + html::htmlEscaped(title, html::HtmlEscape::anyContext) +
        "\" data-pdf-level=\"" + std::to_string(depth) + "\"></div>");
}

void MobiBookWriter::flushPage() {
  if (_closed) return;
  if (!_textSink.flush()) fileError(_textSink, "cannot flush");
  if (!_imageSink.flush()) fileError(_imageSink, "cannot flush");
}

void MobiBookWriter::close() {
  if (_closed) return;
  _closed = true;
  _textSink.close();
  _imageSink.close();
}

std::optional<std::string> MobiBookWriter::layoutError(uint64_t records, uint64_t fileEnd) {
  if (records > 0xFFFF) return "转换结果超过 MOBI 格式可容纳的记录数，请按 PDF 导入。";
  if (fileEnd > 0xFFFFFFFFull) return "转换结果超过 MOBI 格式可容纳的文件大小，请按 PDF 导入。";
  return std::nullopt;
}

void MobiBookWriter::finish(const QString& outputFile) {
  write("<mbp:pagebreak/>");
  const int64_t contentsPosition = _textLength;
  write("<div id=\"korvale-pdf-contents\"><h1>目录</h1>");
  for (const auto& entry : _tocEntries) {
    write("<p style=\"margin-left: " + std::to_string(entry.depth) + "em\"><a filepos=\"" +
          filePosition(entry.offset) + "\">" +
          html::htmlEscaped(entry.title, html::HtmlEscape::anyContext) + "</a></p>");
  }
  write("</div></body></html>");
  flushPage();
  close();

  // A last text record left empty by a full one before it carries nothing.
  std::vector<int64_t> textRecords = _textRecordSizes;
  if (textRecords.size() > 1 && textRecords.back() == 0) textRecords.pop_back();
  const uint64_t textCount = textRecords.size(), imageCount = _imageRecordSizes.size();
  const uint64_t records = textCount + imageCount + 2;
  if (auto error = layoutError(records, 0)) throw EbookFormatError(*error);

  const bool hasCover = _coverImageNumber.has_value();
  const qsizetype nameOffset = hasCover ? 272 : 248;
  QByteArray record0(nameOffset, '\0');
  putU16(record0, 0, 1);
  putU32(record0, 4, uint32_t(_textLength));
  putU16(record0, 8, uint32_t(textCount));
  putU16(record0, 10, 4096);
  record0.replace(16, 4, "MOBI");
  putU32(record0, 20, 232);
  putU32(record0, 24, 2);
  putU32(record0, 28, 65001);
  putU32(record0, 36, 6);
  for (int k = 0; k < 10; ++k) putU32(record0, 40 + 4 * k, 0xFFFFFFFF);
  putU32(record0, 80, uint32_t(textCount + 1));
  putU32(record0, 84, uint32_t(nameOffset));
  putU32(record0, 88, uint32_t(_title.size()));
  putU32(record0, 104, 6);
  putU32(record0, 108, imageCount ? uint32_t(textCount + 1) : 0xFFFFFFFF);
  putU32(record0, 128, hasCover ? 0x40 : 0);
  for (int at : {168, 172, 200, 208, 224, 232, 236, 244}) putU32(record0, at, 0xFFFFFFFF);
  putU16(record0, 192, 1);
  putU16(record0, 194, uint32_t(textCount + imageCount));
  putU32(record0, 196, 1);
  if (hasCover) {
    record0.replace(248, 4, "EXTH");
    putU32(record0, 252, 24);
    putU32(record0, 256, 1);
    putU32(record0, 260, 201);
    putU32(record0, 264, 12);
    putU32(record0, 268, uint32_t(*_coverImageNumber - 1));
  }
  record0.append(_title.data(), qsizetype(_title.size()));
  record0.append('\0');

  std::vector<uint64_t> sizes{uint64_t(record0.size())};
  for (auto size : textRecords) sizes.push_back(uint64_t(size));
  for (auto size : _imageRecordSizes) sizes.push_back(uint64_t(size));
  sizes.push_back(4);
  uint64_t end = 80 + 8 * records;
  for (auto size : sizes) end += size;
  if (auto error = layoutError(records, end)) throw EbookFormatError(*error);

  QByteArray header(qsizetype(80 + 8 * records), '\0');
  // Characters, not bytes, are replaced: collapse each UTF-8 sequence to one underscore.
  std::string pdbName;
  for (size_t i = 0; i < _title.size(); ++i) {
    const uint8_t c = uint8_t(_title[i]);
    if ((c & 0xC0) == 0x80) continue;
    pdbName += (c >= 0x20 && c <= 0x7E) ? char(c) : '_';
  }
  const qsizetype nameLength = qsizetype(std::min<size_t>(31, pdbName.size()));
  header.replace(0, nameLength, QByteArrayView(pdbName.data(), nameLength));
  header.replace(60, 8, "BOOKMOBI");
  putU32(header, 68, uint32_t(records + 1));
  putU16(header, 76, uint32_t(records));
  uint64_t offset = 80 + 8 * records;
  for (uint64_t k = 0; k < records; ++k) {
    putU32(header, qsizetype(78 + 8 * k), uint32_t(offset));
    putU32(header, qsizetype(82 + 8 * k), uint32_t(k + 1));
    offset += sizes[k];
  }

  QFile output(outputFile);
  if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) fileError(output, "cannot create");
  const auto copyFrom = [&](const QString& spoolPath, int64_t from, int64_t length) {
    QFile spool(spoolPath);
    if (!spool.open(QIODevice::ReadOnly) || !spool.seek(from)) fileError(spool, "cannot read");
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (int64_t left = length < 0 ? spool.size() - from : length; left > 0;) {
      const qint64 got = spool.read(buffer.data(), std::min<int64_t>(left, buffer.size()));
      if (got <= 0) fileError(spool, "cannot read");
      appendToSpool(output, QByteArrayView(buffer.constData(), got));
      left -= got;
    }
  };
  const QString textPath = QDir(_directory).filePath(QStringLiteral("text"));
  appendToSpool(output, header);
  appendToSpool(output, record0);
  copyFrom(textPath, 0, _guidePointer);
  appendToSpool(output, QByteArray::fromStdString(filePosition(contentsPosition)));
  copyFrom(textPath, _guidePointer + 10, -1);
  copyFrom(QDir(_directory).filePath(QStringLiteral("images")), 0, -1);
  appendToSpool(output, QByteArray("\xE9\x8E\x0D\x0A", 4));
  if (!output.flush()) fileError(output, "cannot write");
}

}  // namespace korvale::app::reading
