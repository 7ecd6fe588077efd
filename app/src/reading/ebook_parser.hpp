// Turns the bytes of a book file into a parsed book: title, format, chapters as complete HTML
// documents, resources by safe relative path, and the cover. Pure functions over bytes; any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "reading_book.hpp"

namespace korvale::app::reading {

// A damaged or unsupported book; the message is the Chinese text shown to the user.
class EbookFormatError : public std::runtime_error {
 public:
  explicit EbookFormatError(const std::string& message) : std::runtime_error(message) {}
};

struct ParsedEbookChapter {
  std::string title;
  std::string html;
  int64_t level = 0;
};

struct ParsedEbook {
  std::string title;
  ReadingBookFormat format = ReadingBookFormat::epub;
  std::vector<ParsedEbookChapter> chapters;
  std::vector<std::pair<std::string, QByteArray>> resources;  // relative path, bytes; book order
  std::optional<QByteArray> coverBytes;
};

// Chooses the reader by the file name's extension; throws EbookFormatError.
ParsedEbook parseEbookBytes(QByteArrayView bytes, const QString& fileName,
                            bool loadMobiArtwork = false);

// The chapter document every reader produces around a body.
std::string readerHtmlDocument(std::string_view body, std::string_view title,
                               std::string_view head = {});
// Base name without extension, trimmed; "未命名书籍" when empty.
std::string titleFromFileName(const QString& fileName);

}  // namespace korvale::app::reading
