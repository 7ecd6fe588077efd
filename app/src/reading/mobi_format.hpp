// Record-level pieces of the MOBI format shared by the reader and the writer.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ebook_parser.hpp"

namespace korvale::app::reading::mobi {

inline constexpr const char* kMobiRecordLengthInvalid = "电子书正文记录长度无效";
// Decoded text beyond this is refused: no book needs it, and a hostile file would exhaust memory.
inline constexpr qsizetype kMaxMobiTextBytes = qsizetype(256) << 20;

// The length of a text record without its trailing entries; none when a size cannot be read.
// Throws EbookFormatError("电子书正文记录为空") for the multibyte flag on an empty remainder.
std::optional<qsizetype> recordTextEnd(QByteArrayView data, uint32_t extraFlags);
QByteArray decompressPalmDoc(QByteArrayView input);
// UTF-8 unless too many characters would be replaced; then Latin-1.
QString decodeBestEffort(QByteArrayView bytes);
bool looksLikeHtml(const QString& text);
// Chapters from HTML parts: writer markers, headings, recindex images, contents page skipped.
std::vector<ParsedEbookChapter> mobiHtmlChapters(
    const QStringList& parts, const std::vector<std::pair<std::string, QByteArray>>& artwork,
    const QString& head);

}  // namespace korvale::app::reading::mobi
