#include "epub_paths.hpp"

#include <QRegularExpression>
#include <QStringList>
#include <map>

#include "ebook_parser.hpp"

namespace korvale::app::reading::epub {
namespace {

int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// Percent-decodes into bytes; throws on "%" without two hexadecimal digits.
QByteArray percentDecodeBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  QByteArray out;
  out.reserve(utf8.size());
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '%') {
      out.append(utf8[i]);
      continue;
    }
    const int high = i + 2 < utf8.size() ? hexValue(QChar(utf8[i + 1])) : -1;
    const int low = i + 2 < utf8.size() ? hexValue(QChar(utf8[i + 2])) : -1;
    if (high < 0 || low < 0) throw EbookFormatError("Illegal percent encoding in URI");
    out.append(char(high * 16 + low));
    i += 2;
  }
  return out;
}

bool isValidUtf8(const QByteArray& bytes) {
  QString decoded = QString::fromUtf8(bytes);
  return decoded.toUtf8() == bytes;
}

QString posixNormalize(const QString& path) {
  const bool absolute = path.startsWith(u'/');
  QStringList kept;
  for (const QString& segment : path.split(u'/')) {
    if (segment.isEmpty() || segment == QStringLiteral(".")) continue;
    if (segment == QStringLiteral("..")) {
      if (!kept.isEmpty() && kept.last() != QStringLiteral("..")) {
        kept.removeLast();
        continue;
      }
      if (absolute) continue;
    }
    kept.append(segment);
  }
  const QString joined = kept.join(u'/');
  if (absolute) return u'/' + joined;
  return joined.isEmpty() ? QStringLiteral(".") : joined;
}

}  // namespace

QString cleanRelativePath(const QString& path) {
  const QString cut = path.section(u'#', 0, 0);
  QString decoded = QString::fromUtf8(percentDecodeBytes(cut));
  decoded.replace(u'\\', u'/');
  const QString normalized = posixNormalize(decoded.trimmed());
  if (normalized == QStringLiteral(".") || normalized.startsWith(u'/')) return {};
  if (normalized.size() >= 2 && normalized[1] == u':' && normalized[0].isLetter()) return {};
  if (normalized == QStringLiteral("..") || normalized.startsWith(QStringLiteral("../")) ||
      normalized.contains(QStringLiteral("/../")))
    return {};
  return normalized;
}

QString decodeUrlPath(const QString& path) {
  QStringList segments = path.split(u'/');
  for (QString& segment : segments) {
    const QByteArray bytes = percentDecodeBytes(segment);
    if (isValidUtf8(bytes)) segment = QString::fromUtf8(bytes);
  }
  return segments.join(u'/');
}

bool isHtmlPath(const QString& path) {
  const QString name = path.section(u'/', -1).toLower();
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0) return false;
  const QString extension = name.mid(dot);
  return extension == QStringLiteral(".html") || extension == QStringLiteral(".htm") ||
         extension == QStringLiteral(".xhtml") || extension == QStringLiteral(".xml");
}

QString posixDirectory(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0) return {};
  if (slash == 0) return QStringLiteral("/");
  return path.left(slash);
}

QString posixJoin(const QString& folder, const QString& path) {
  if (folder.isEmpty() || path.startsWith(u'/')) return path;
  return folder.endsWith(u'/') ? folder + path : folder + u'/' + path;
}

std::optional<QString> attributeFromRawTag(const QString& tag, const QString& attributeName) {
  // The reader asks for a handful of names many times: each pattern is compiled once per thread.
  thread_local std::map<QString, QRegularExpression> patterns;
  auto pattern = patterns.find(attributeName);
  if (pattern == patterns.end()) {
    pattern =
        patterns
            .emplace(attributeName,
                     QRegularExpression(QRegularExpression::escape(attributeName) +
                                            QStringLiteral(R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'))re"),
                                        QRegularExpression::CaseInsensitiveOption))
            .first;
  }
  const auto match = pattern->second.match(tag);
  if (!match.hasMatch()) return std::nullopt;
  return match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2);
}

std::optional<QString> attributeFromTag(const QString& text, const QString& tagName,
                                        const QString& attributeName) {
  const QRegularExpression pattern(
      QStringLiteral("<") + QRegularExpression::escape(tagName) + QStringLiteral(R"(\b[^>]*>)"),
      QRegularExpression::CaseInsensitiveOption);
  const auto match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return attributeFromRawTag(match.captured(0), attributeName);
}

QString cleanInlineText(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
  QString cleaned = text;
  cleaned.replace(QChar(0x00A0), u' ');
  cleaned.replace(blanks, QStringLiteral(" "));
  return cleaned.trimmed();
}

QString resolveEpubPath(const QString& baseFolder, const QString& href) {
  const QString cut = href.section(u'#', 0, 0).section(u'?', 0, 0);
  const QString decoded = decodeUrlPath(cut);
  return cleanRelativePath(baseFolder.isEmpty() ? decoded : posixJoin(baseFolder, decoded));
}

}  // namespace korvale::app::reading::epub
