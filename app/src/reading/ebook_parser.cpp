#include "ebook_parser.hpp"

#include <QFileInfo>

#include "html_text.hpp"

namespace korvale::app::reading {

ParsedEbook parseEpub(QByteArrayView bytes, const QString& fileName);
ParsedEbook parseMobi(QByteArrayView bytes, const QString& fileName, bool loadMobiArtwork);

ParsedEbook parseEbookBytes(QByteArrayView bytes, const QString& fileName, bool loadMobiArtwork) {
  const auto format = readingBookFormatFromFileName(fileName);
  if (!format) throw EbookFormatError("仅支持 EPUB 和 MOBI 书籍");
  switch (*format) {
    case ReadingBookFormat::pdf:
      throw EbookFormatError("PDF 使用原版页面阅读器");
    case ReadingBookFormat::mobi:
      return parseMobi(bytes, fileName, loadMobiArtwork);
    case ReadingBookFormat::epub:
      break;
  }
  return parseEpub(bytes, fileName);
}

std::string readerHtmlDocument(std::string_view body, std::string_view title,
                               std::string_view head) {
  static constexpr std::string_view kStart =
      "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
      "content=\"width=device-width, initial-scale=1\">\n<title>";
  static constexpr std::string_view kStyle =
      "\n<style>\n:root { color-scheme: light; }\nhtml, body { margin: 0; padding: 0; }\nbody {\n"
      "  box-sizing: border-box;\n  padding: 54px 30px 82px;\n  color: #2c3034;\n  background: "
      "#f7f6f2;\n"
      "  font-family: -apple-system, BlinkMacSystemFont, \"SF Pro Text\", \"Segoe UI\", Roboto, "
      "sans-serif;\n"
      "  font-size: 18px;\n  line-height: 1.82;\n  overflow-wrap: break-word;\n}\nh1, h2, h3, h4, "
      "h5, h6 {\n"
      "  color: #24282d;\n  line-height: 1.38;\n  margin: 1.12em 0 0.72em;\n  font-weight: "
      "700;\n}\n"
      "h1 { font-size: 2.05rem; }\nh2 { font-size: 1.65rem; }\nh3 { font-size: 1.38rem; }\n"
      "p { margin: 0 0 1.05em; }\nimg, svg, video {\n  display: block;\n  max-width: 100%;\n  "
      "max-height: 82vh;\n"
      "  height: auto;\n  margin: 0 auto 1.1em;\n  object-fit: contain;\n}\na { color: #1187df; "
      "}\n</style>\n"
      "</head>\n<body>";
  const std::string escapedTitle = html::htmlEscaped(title, html::HtmlEscape::anyContext);
  std::string document;
  document.reserve(kStart.size() + escapedTitle.size() + head.size() + kStyle.size() + body.size() +
                   32);
  document.append(kStart)
      .append(escapedTitle)
      .append("</title>\n")
      .append(head)
      .append(kStyle)
      .append(body);
  document.append("</body>\n</html>\n");
  return document;
}

std::string titleFromFileName(const QString& fileName) {
  QString name = fileName;
  name.replace(u'\\', u'/');
  name = name.section(u'/', -1);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot > 0) name = name.left(dot);
  name = name.trimmed();
  return name.isEmpty() ? "未命名书籍" : name.toStdString();
}

}  // namespace korvale::app::reading
