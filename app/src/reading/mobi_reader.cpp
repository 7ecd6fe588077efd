// MOBI, AZW and AZW3 books. KF8 books (header version 8 and up, also the KF8 half of a combined
// file) go through libmobi's reconstruction of their markup parts; older books are read straight
// from their records (PalmDOC, trailing entries) and split at page breaks, and text that is not
// HTML becomes plain-text chapters.
#include <mobi.h>

#include <QRegularExpression>
#include <cstdio>
#include <map>
#include <memory>

#include "ebook_parser.hpp"
#include "html_parser.hpp"
#include "html_selector.hpp"
#include "html_serializer.hpp"
#include "html_text.hpp"
#include "mobi_format.hpp"

namespace korvale::app::reading {
namespace {

using Artwork = std::vector<std::pair<std::string, QByteArray>>;

constexpr const char* kKf8Unreadable =
    "此 MOBI/AZW3 正文暂时无法完整读取，请改用 EPUB 或其他未加密版本";

uint32_t u16be(QByteArrayView bytes, qsizetype at) {
  if (at < 0 || at + 2 > bytes.size()) return 0;
  return uint32_t(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]);
}
uint32_t u32be(QByteArrayView bytes, qsizetype at) {
  if (at < 0 || at + 4 > bytes.size()) return 0;
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// Record offsets followed by the file length; empty when the table is unusable.
std::vector<qsizetype> recordOffsets(QByteArrayView bytes) {
  if (bytes.size() < 86) return {};
  const uint32_t count = u16be(bytes, 76);
  if (count < 2 || bytes.size() < 78 + 8 * qsizetype(count)) return {};
  std::vector<qsizetype> offsets;
  offsets.reserve(count + 1);
  for (uint32_t k = 0; k < count; ++k) offsets.push_back(u32be(bytes, 78 + 8 * qsizetype(k)));
  offsets.push_back(bytes.size());
  for (size_t i = 0; i + 1 < offsets.size(); ++i) {
    if (offsets[i] > offsets[i + 1]) return {};
  }
  return offsets;
}

QByteArrayView record(QByteArrayView bytes, const std::vector<qsizetype>& offsets, size_t k) {
  if (k + 1 >= offsets.size()) return {};
  return bytes.sliced(offsets[k], offsets[k + 1] - offsets[k]);
}

std::string textOf(const html::Node* node) {
  return node ? node->textContent() : std::string();
}

QString collapsed(const std::string& text) {
  static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
  return QString::fromStdString(text).replace(blanks, QStringLiteral(" ")).trimmed();
}

std::string paragraphHtml(const QString& chunk) {
  static const QRegularExpression breaks(QStringLiteral("\n{2,}"));
  std::string out;
  for (const QString& piece : chunk.split(breaks)) {
    const QString trimmed = piece.trimmed();
    if (trimmed.isEmpty()) continue;
    if (!out.empty()) out += '\n';
    std::string escaped = html::htmlEscaped(trimmed.toStdString(), html::HtmlEscape::anyContext);
    std::string withBreaks;
    for (char c : escaped) {
      if (c == '\n') {
        withBreaks += "<br>";
      } else {
        withBreaks += c;
      }
    }
    out += "<p>" + withBreaks + "</p>";
  }
  return out;
}

QString headInner(const QString& text) {
  static const QRegularExpression head(QStringLiteral(R"(<head\b[^>]*>([\s\S]*?)</head>)"),
                                       QRegularExpression::CaseInsensitiveOption);
  const auto match = head.match(text);
  return match.hasMatch() ? match.captured(1) : QString();
}

QString bodyInner(const QString& text) {
  static const QRegularExpression body(QStringLiteral(R"(<body\b[^>]*>([\s\S]*?)</body>)"),
                                       QRegularExpression::CaseInsensitiveOption);
  const auto match = body.match(text);
  return match.hasMatch() ? match.captured(1) : text;
}

// Guide blocks and page-break tags removed.
QString withoutGuideAndBreaks(QString text) {
  static const QRegularExpression guide(QStringLiteral(R"(<guide\b[\s\S]*?</guide>)"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression pageBreak(QStringLiteral(R"(</?mbp:pagebreak\b[^>]*>)"),
                                            QRegularExpression::CaseInsensitiveOption);
  text.remove(guide);
  text.remove(pageBreak);
  return text;
}

}  // namespace

namespace mobi {

std::optional<qsizetype> recordTextEnd(QByteArrayView data, uint32_t extraFlags) {
  qsizetype size = data.size();
  for (int bit = 15; bit >= 1; --bit) {
    if (!(extraFlags & (1u << bit))) continue;
    // The entry's size, written backwards from its end in up to four 7-bit groups.
    uint32_t value = 0;
    int used = 0;
    bool terminated = false;
    while (used < 4 && size - used - 1 >= 0) {
      const uint8_t byte = uint8_t(data[size - used - 1]);
      value |= uint32_t(byte & 0x7F) << (7 * used);
      ++used;
      if (byte & 0x80) {
        terminated = true;
        break;
      }
    }
    if (!terminated || value < uint32_t(used) || qsizetype(value) > size) return std::nullopt;
    size -= value;
  }
  if (extraFlags & 1u) {
    if (size <= 0) throw EbookFormatError("电子书正文记录为空");
    size -= (uint8_t(data[size - 1]) & 0x3) + 1;
    if (size < 0) return std::nullopt;
  }
  return size;
}

QByteArray decompressPalmDoc(QByteArrayView input) {
  QByteArray out;
  out.reserve(input.size() * 2);
  for (qsizetype i = 0; i < input.size(); ++i) {
    const uint8_t b = uint8_t(input[i]);
    if (b == 0x00 || (b >= 0x09 && b <= 0x7F)) {
      out.append(char(b));
    } else if (b <= 0x08) {
      const qsizetype n = std::min<qsizetype>(b, input.size() - i - 1);
      out.append(input.sliced(i + 1, n));
      i += n;
    } else if (b <= 0xBF) {
      if (i + 1 >= input.size()) break;
      const uint32_t v = uint32_t(b) << 8 | uint8_t(input[++i]);
      const qsizetype distance = (v >> 3) & 0x7FF, length = (v & 7) + 3;
      if (distance == 0 || distance > out.size()) continue;
      for (qsizetype k = 0; k < length; ++k) out.append(out[out.size() - distance]);
    } else {
      out.append(' ');
      out.append(char(b & 0x7F));
    }
  }
  return out;
}

QString decodeBestEffort(QByteArrayView bytes) {
  const QString text = QString::fromUtf8(bytes);
  const qsizetype replaced = text.count(QChar(0xFFFD));
  if (replaced > std::max<qsizetype>(2, text.size() / 80)) return QString::fromLatin1(bytes);
  return text;
}

bool looksLikeHtml(const QString& text) {
  static const QRegularExpression tag(QStringLiteral(R"(<(html|body|p|div|h[1-6]|section|br)\b)"),
                                      QRegularExpression::CaseInsensitiveOption);
  return tag.match(text).hasMatch();
}

}  // namespace mobi

namespace {

using namespace mobi;

QString loosePrintableText(QByteArrayView bytes) {
  QStringList runs;
  qsizetype start = -1;
  for (qsizetype i = 0; i <= bytes.size(); ++i) {
    const bool printable =
        i < bytes.size() && (bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' ||
                             (uint8_t(bytes[i]) >= 0x20 && uint8_t(bytes[i]) <= 0x7E));
    if (printable) {
      if (start < 0) start = i;
      continue;
    }
    if (start >= 0 && i - start >= 28)
      runs.append(decodeBestEffort(bytes.sliced(start, i - start)));
    start = -1;
  }
  const QString joined = runs.join(u'\n');
  if (!looksLikeHtml(joined)) return joined;
  static const html::Selector body("body");
  static const html::Selector htmlElement("html");
  const auto document = html::parseHtmlDocument(joined.toStdString());
  if (const auto* found = html::querySelector(document->root(), body))
    return QString::fromStdString(textOf(found));
  if (const auto* found = html::querySelector(document->root(), htmlElement))
    return QString::fromStdString(textOf(found));
  return joined;
}

std::string mobiTitle(QByteArrayView bytes) {
  if (bytes.isEmpty()) return {};
  const auto offsets = recordOffsets(bytes);
  if (!offsets.empty()) {
    const QByteArrayView first = record(bytes, offsets, 0);
    if (first.size() >= 92 && first.sliced(16, 4) == QByteArrayView("MOBI")) {
      const qsizetype offset = u32be(first, 84), length = u32be(first, 88);
      if (offset >= 92 && length > 0 && offset + length <= first.size()) {
        const QString title = decodeBestEffort(first.sliced(offset, length)).trimmed();
        if (!title.isEmpty()) return title.toStdString();
      }
    }
  }
  QByteArrayView name = bytes.first(std::min<qsizetype>(32, bytes.size()));
  if (const qsizetype zero = name.indexOf('\0'); zero >= 0) name = name.first(zero);
  return decodeBestEffort(name).trimmed().toStdString();
}

struct MobiArtwork {
  std::optional<QByteArray> cover;
  Artwork images;
};

MobiArtwork mobiArtwork(QByteArrayView bytes) {
  MobiArtwork artwork;
  const auto offsets = recordOffsets(bytes);
  if (offsets.empty()) return artwork;
  const size_t records = offsets.size() - 1;
  const QByteArrayView first = record(bytes, offsets, 0);
  if (first.size() < 112 || first.sliced(16, 4) != QByteArrayView("MOBI")) return artwork;
  const size_t firstImage = u32be(first, 108);
  if (firstImage < 1 || firstImage >= records) return artwork;
  std::optional<uint32_t> coverNumber;
  const qsizetype exth = 16 + qsizetype(u32be(first, 20));
  if (exth + 12 <= first.size() && first.sliced(exth, 4) == QByteArrayView("EXTH")) {
    const qsizetype end =
        std::min<qsizetype>(first.size(), exth + qsizetype(u32be(first, exth + 4)));
    qsizetype at = exth + 12;
    while (end - at >= 8) {
      const uint32_t type = u32be(first, at), length = u32be(first, at + 4);
      if (length < 8 || at + qsizetype(length) > end) break;
      if (type == 201 && length >= 12) {
        coverNumber = u32be(first, at + 8);
        break;
      }
      at += length;
    }
  }
  for (size_t i = firstImage; i < records; ++i) {
    const QByteArrayView data = record(bytes, offsets, i);
    if (data.size() < 16 || data.size() > 8 * 1024 * 1024) continue;
    const char* extension = nullptr;
    switch (uint8_t(data[0])) {
      case 0xFF:
        extension = "jpg";
        break;
      case 0x89:
        extension = "png";
        break;
      case 0x47:
        extension = "gif";
        break;
      case 0x52:
        extension = "webp";
        break;
      default:
        continue;
    }
    const QByteArray image = data.toByteArray();
    artwork.images.emplace_back("recindex/" + std::to_string(i - firstImage + 1) + "." + extension,
                                image);
    if (coverNumber && i - firstImage == *coverNumber) artwork.cover = image;
  }
  return artwork;
}

QString extractMobiText(QByteArrayView bytes) {
  const auto offsets = recordOffsets(bytes);
  if (offsets.empty()) return loosePrintableText(bytes);
  const QByteArrayView first = record(bytes, offsets, 0);
  if (first.size() < 16) return loosePrintableText(bytes);
  const uint32_t compression = u16be(first, 0), textLength = u32be(first, 4),
                 textRecords = u16be(first, 8);
  const uint32_t extraFlags =
      first.size() >= 244 && u32be(first, 20) >= 228 ? u16be(first, 242) : 0;
  if (u16be(first, 12) != 0) throw EbookFormatError("此电子书受加密保护，请导入未加密的版本");
  QByteArray text;
  const size_t last = std::min<size_t>(textRecords, offsets.size() - 2);
  for (size_t i = 1; i <= last; ++i) {
    QByteArrayView data = record(bytes, offsets, i);
    if (data.isEmpty()) continue;
    const auto end = recordTextEnd(data, extraFlags);
    if (!end) throw EbookFormatError(kMobiRecordLengthInvalid);
    data = data.first(*end);
    if (compression == 1) {
      text.append(data);
    } else if (compression == 2) {
      text.append(decompressPalmDoc(data));
    }
    // Records are at most a few kilobytes; a text growing past this is hostile, not a book.
    if (text.size() > kMaxMobiTextBytes) throw EbookFormatError(kMobiRecordLengthInvalid);
  }
  if (text.isEmpty()) return loosePrintableText(bytes);
  if (textLength > 0 && textLength < uint32_t(text.size())) text.truncate(textLength);
  return decodeBestEffort(text);
}

QString cleanDocumentText(QString text) {
  static const QRegularExpression spaces(QStringLiteral("[ \\t\\r\\f\\x{0B}]+"));
  static const QRegularExpression aroundBreak(QStringLiteral(" *\n *"));
  static const QRegularExpression manyBreaks(QStringLiteral("\n{3,}"));
  text.replace(QChar(0x00A0), u' ');
  text.replace(spaces, QStringLiteral(" "));
  text.replace(aroundBreak, QStringLiteral("\n"));
  text.replace(manyBreaks, QStringLiteral("\n\n"));
  return text.trimmed();
}

QStringList splitTextIntoChapters(const QString& text) {
  static const QRegularExpression heading(
      QStringLiteral(R"((?=^\s*(Chapter|CHAPTER)\s+[0-9IVXLCDM]+[\s:.-]))"),
      QRegularExpression::MultilineOption);
  std::vector<qsizetype> starts;
  auto matches = heading.globalMatch(text);
  while (matches.hasNext()) starts.push_back(matches.next().capturedStart(0));
  QStringList chunks;
  if (starts.size() >= 2) {
    for (size_t i = 0; i < starts.size(); ++i) {
      const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
      const QString chunk = text.mid(starts[i], end - starts[i]).trimmed();
      if (!chunk.isEmpty()) chunks.append(chunk);
    }
    if (!chunks.isEmpty()) return chunks;
  }
  if (text.size() <= 9000) return {text};
  for (qsizetype b = 0; b < text.size();) {
    qsizetype a = std::min<qsizetype>(b + 9000, text.size());
    if (a < text.size()) {
      const qsizetype blank = text.indexOf(QStringLiteral("\n\n"), std::max(b + 3000, a - 1500));
      if (blank > b && blank < a + 1500) a = blank;
    }
    const QString chunk = text.mid(b, a - b).trimmed();
    if (!chunk.isEmpty()) chunks.append(chunk);
    b = a;
  }
  return chunks;
}

}  // namespace

namespace mobi {

std::vector<ParsedEbookChapter> mobiHtmlChapters(const QStringList& parts, const Artwork& artwork,
                                                 const QString& head) {
  static const html::Selector marker("[data-pdf-chapter][data-pdf-level]");
  static const html::Selector contents("#korvale-pdf-contents");
  static const html::Selector media("img, svg");
  static const html::Selector headings(R"(h1, h2, h3, p[align="center"])");
  static const html::Selector images("img[recindex]");
  static const html::Selector blocks("p, div, section, h1, h2, h3, h4, h5, h6, li, blockquote");
  static const html::Selector bodySelector("html > body");
  std::map<std::string, std::string> byBaseName;
  for (const auto& [name, bytes] : artwork) {
    const std::string file = name.substr(name.rfind('/') + 1);
    byBaseName[file.substr(0, file.find('.'))] = name;
  }
  std::vector<ParsedEbookChapter> chapters;
  for (const QString& raw : parts) {
    const QString part = withoutGuideAndBreaks(raw);
    const auto document = html::parseHtmlDocument(part.toStdString());
    html::Node* body = html::querySelector(document->root(), bodySelector);
    if (!body || html::querySelector(body, contents)) continue;
    const std::string bodyText = QString::fromStdString(textOf(body)).trimmed().toStdString();
    if (bodyText.empty() && !html::querySelector(body, media)) continue;
    std::string title;
    int64_t level = 0;
    if (html::Node* mark = html::querySelector(body, marker)) {
      title = *mark->attribute("data-pdf-chapter");
      bool ok = false;
      level = QString::fromStdString(*mark->attribute("data-pdf-level")).trimmed().toLongLong(&ok);
      if (!ok) level = 0;
      mark->remove();
    }
    if (title.empty()) {
      for (const auto* candidate : html::querySelectorAll(body, headings)) {
        const QString text = collapsed(textOf(candidate));
        if (!text.isEmpty() && text.size() <= 140) {
          title = text.toStdString();
          break;
        }
      }
    }
    if (title.empty()) title = bodyText.empty() ? "封面" : "正文";
    for (auto* image : html::querySelectorAll(body, images)) {
      bool ok = false;
      const qlonglong number =
          QString::fromStdString(*image->attribute("recindex")).trimmed().toLongLong(&ok);
      if (!ok) continue;
      const auto found = byBaseName.find(std::to_string(number));
      if (found != byBaseName.end()) image->setAttribute("src", "../" + found->second);
    }
    for (auto* block : html::querySelectorAll(body, blocks))
      block->appendChild(document->createText("\n"));
    const std::string inner = html::innerHtml(body);
    const QString chapterHead = head.isEmpty() ? headInner(part) : withoutGuideAndBreaks(head);
    chapters.push_back({title, readerHtmlDocument(inner, title, chapterHead.toStdString()), level});
  }
  if (chapters.empty()) throw EbookFormatError("电子书中没有可阅读正文");
  return chapters;
}

}  // namespace mobi

namespace {

struct MobiHandles {
  MOBIData* data = nullptr;
  MOBIRawml* rawml = nullptr;
  ~MobiHandles() {
    if (rawml) mobi_free_rawml(rawml);
    if (data) mobi_free(data);
  }
};

std::string partExtension(MOBIFiletype type) {
  switch (type) {
    case T_CSS:
      return "css";
    case T_SVG:
      return "svg";
    case T_OPF:
      return "opf";
    case T_NCX:
      return "ncx";
    case T_JPG:
      return "jpg";
    case T_GIF:
      return "gif";
    case T_PNG:
      return "png";
    case T_BMP:
      return "bmp";
    case T_OTF:
      return "otf";
    case T_TTF:
      return "ttf";
    case T_MP3:
      return "mp3";
    case T_MPG:
      return "mpg";
    case T_PDF:
      return "pdf";
    case T_FONT:
      return "font";
    case T_AUDIO:
      return "audio";
    case T_VIDEO:
      return "video";
    case T_BREAK:
      return "dat";
    default:
      return "html";
  }
}

bool isTextPart(MOBIFiletype type) {
  return type == T_HTML || type == T_UNKNOWN;
}

void collectParts(const MOBIPart* part, Artwork& resources, const char* prefix) {
  for (; part; part = part->next) {
    if (!part->data || part->size == 0 || isTextPart(part->type)) continue;
    char number[16];
    std::snprintf(number, sizeof number, "%05zu", part->uid);
    const std::string name = prefix + std::string(number) + "." + partExtension(part->type);
    QByteArray bytes(reinterpret_cast<const char*>(part->data), qsizetype(part->size));
    auto existing = std::find_if(resources.begin(), resources.end(),
                                 [&](const auto& entry) { return entry.first == name; });
    if (existing != resources.end()) {
      existing->second = std::move(bytes);
    } else {
      resources.emplace_back(name, std::move(bytes));
    }
  }
}

// The KF8 route: nothing when the container cannot be read or the book is older than KF8.
std::optional<ParsedEbook> parseKf8Book(QByteArrayView bytes, const MobiArtwork& artwork,
                                        const std::string& title) {
  // libmobi sizes its buffers from the record table as written: a table that points outside the
  // file or backwards would make it allocate gigabytes, so it only sees consistent tables.
  if (recordOffsets(bytes).empty()) return std::nullopt;
  MobiHandles handles;
  handles.data = mobi_init();
  if (!handles.data) return std::nullopt;
  FILE* file = fmemopen(const_cast<char*>(bytes.data()), size_t(bytes.size()), "rb");
  if (!file) return std::nullopt;
  const MOBI_RET loaded = mobi_load_file(handles.data, file);
  std::fclose(file);
  if (loaded != MOBI_SUCCESS) return std::nullopt;
  const size_t version = mobi_get_fileversion(handles.data);
  if (version == MOBI_NOTSET || version < 8) return std::nullopt;
  // From here the book is KF8: it comes out of this route or fails with its one message.
  if (!handles.data->rh || qsizetype(handles.data->rh->text_length) > kMaxMobiTextBytes)
    throw EbookFormatError(kKf8Unreadable);
  handles.rawml = mobi_init_rawml(handles.data);
  if (!handles.rawml ||
      mobi_parse_rawml_opt(handles.rawml, handles.data, false, false, false) != MOBI_SUCCESS)
    throw EbookFormatError(kKf8Unreadable);
  ParsedEbook book;
  book.title = title;
  book.format = ReadingBookFormat::mobi;
  try {
    for (const MOBIPart* part = handles.rawml->markup; part; part = part->next) {
      if (!part->data || part->size == 0 || !isTextPart(part->type)) continue;
      const QString text = decodeBestEffort(
          QByteArrayView(reinterpret_cast<const char*>(part->data), qsizetype(part->size)));
      for (auto& chapter : mobiHtmlChapters({text}, artwork.images, {}))
        book.chapters.push_back(std::move(chapter));
    }
  } catch (const EbookFormatError&) {
    throw EbookFormatError(kKf8Unreadable);
  }
  if (book.chapters.empty()) throw EbookFormatError(kKf8Unreadable);
  book.resources = artwork.images;
  collectParts(handles.rawml->flow, book.resources, "flow");
  collectParts(handles.rawml->resources, book.resources, "resource");
  book.coverBytes = artwork.cover;
  return book;
}

}  // namespace

ParsedEbook parseMobi(QByteArrayView bytes, const QString& fileName, bool loadMobiArtwork) {
  std::string title = mobiTitle(bytes);
  if (title.empty()) title = titleFromFileName(fileName);
  const MobiArtwork artwork = loadMobiArtwork ? mobiArtwork(bytes) : MobiArtwork{};
  if (auto kf8 = parseKf8Book(bytes, artwork, title)) return std::move(*kf8);
  const QString text = extractMobiText(bytes);
  ParsedEbook book;
  book.title = title;
  book.format = ReadingBookFormat::mobi;
  book.coverBytes = artwork.cover;
  if (looksLikeHtml(text)) {
    static const QRegularExpression pageBreak(QStringLiteral(R"(<mbp:pagebreak\b[^>]*>)"),
                                              QRegularExpression::CaseInsensitiveOption);
    book.chapters =
        mobiHtmlChapters(bodyInner(text).split(pageBreak), artwork.images, headInner(text));
    book.resources = artwork.images;
    return book;
  }
  const QString cleaned = cleanDocumentText(text);
  if (cleaned.size() < 20) throw EbookFormatError("MOBI 中没有提取到可阅读正文");
  const QStringList chunks = splitTextIntoChapters(cleaned);
  for (qsizetype i = 0; i < chunks.size(); ++i) {
    const std::string chapterTitle =
        chunks.size() == 1 ? "正文" : "第 " + std::to_string(i + 1) + " 章";
    book.chapters.push_back(
        {chapterTitle, readerHtmlDocument(paragraphHtml(chunks[i]), chapterTitle), 0});
  }
  return book;
}

}  // namespace korvale::app::reading
