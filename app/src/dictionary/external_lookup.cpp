#include "dictionary/external_lookup.hpp"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace korvale::app {
namespace {

bool isControl(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool isTrimmable(char32_t c) {
  return QChar::isSpace(c) || c == 0xFEFF;
}

// Decodes one form-encoded component: "+" is a space, then percent escapes as UTF-8. None for
// bad escapes or bytes that are not UTF-8.
std::optional<QString> formDecode(QStringView component) {
  QByteArray bytes;
  qsizetype runStart = 0;
  auto flush = [&](qsizetype upTo) {
    bytes.append(component.mid(runStart, upTo - runStart).toUtf8());
  };
  for (qsizetype i = 0; i < component.size(); ++i) {
    const QChar c = component[i];
    if (c == u'+') {
      flush(i);
      bytes.append(' ');
      runStart = i + 1;
    } else if (c == u'%') {
      flush(i);
      if (i + 2 >= component.size()) return std::nullopt;
      bool ok = false;
      const int value = component.mid(i + 1, 2).toInt(&ok, 16);
      if (!ok) return std::nullopt;
      bytes.append(char(value));
      i += 2;
      runStart = i + 1;
    }
  }
  flush(component.size());
  QString decoded = QString::fromUtf8(bytes);
  // A round trip that changes the bytes means they were not valid UTF-8.
  if (decoded.toUtf8() != bytes) return std::nullopt;
  return decoded;
}

}  // namespace

std::optional<QString> normalizeExternalLookupValue(const std::optional<QString>& value) {
  if (!value || value->isEmpty()) return std::nullopt;
  const QList<uint> codePoints = value->toUcs4();
  qsizetype begin = 0, end = codePoints.size();
  while (begin < end && isTrimmable(codePoints[begin])) ++begin;
  while (end > begin && isTrimmable(codePoints[end - 1])) --end;
  if (begin == end || end - begin > 160) return std::nullopt;
  for (qsizetype i = begin; i < end; ++i) {
    if (isControl(codePoints[i])) return std::nullopt;
  }
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + begin),
                           end - begin);
}

std::optional<QString> parseExternalLookupValue(const QString& link) {
  const qsizetype colon = link.indexOf(u':');
  if (colon <= 0 || link.left(colon).compare(QLatin1String("korvale"), Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  QStringView rest = QStringView(link).mid(colon + 1);
  if (!rest.startsWith(u"//")) return std::nullopt;  // an authority part is required
  rest = rest.mid(2);
  if (rest.contains(u'#')) return std::nullopt;
  const qsizetype question = rest.indexOf(u'?');
  if (question < 0) return std::nullopt;
  const QStringView hierarchy = rest.left(question);
  const QStringView query = rest.mid(question + 1);
  const qsizetype slash = hierarchy.indexOf(u'/');
  const QStringView authority = slash < 0 ? hierarchy : hierarchy.left(slash);
  const QStringView path = slash < 0 ? QStringView() : hierarchy.mid(slash);
  if (authority.contains(u'@') || authority.contains(u':')) return std::nullopt;  // user or port
  const bool lookupHost = authority.compare(u"lookup", Qt::CaseInsensitive) == 0 && path.isEmpty();
  const bool lookupPath = authority.isEmpty() && path == u"/lookup";
  if (!lookupHost && !lookupPath) return std::nullopt;
  const QList<QStringView> parameters = query.split(u'&');
  if (parameters.size() != 1) return std::nullopt;
  const qsizetype equals = parameters[0].indexOf(u'=');
  if (equals < 0) return std::nullopt;
  const auto name = formDecode(parameters[0].left(equals));
  if (!name || *name != QLatin1String("query")) return std::nullopt;
  const auto value = formDecode(parameters[0].mid(equals + 1));
  if (!value) return std::nullopt;
  return normalizeExternalLookupValue(*value);
}

QString buildExternalLookupLink(const QString& text) {
  QString encoded;
  for (const char byte : text.toUtf8()) {
    const auto c = static_cast<unsigned char>(byte);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '*') {
      encoded.append(QChar(c));
    } else if (c == ' ') {
      encoded.append(u'+');
    } else {
      encoded.append(QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper());
    }
  }
  return QStringLiteral("korvale://lookup?query=") + encoded;
}

std::optional<QString> normalizeDictionaryQuickLookupText(const std::optional<QString>& text) {
  if (!text || text->isEmpty() || text->contains(QChar(u'\0'))) return std::nullopt;
  static const QRegularExpression whitespace(QStringLiteral("\\s+"));
  static const QRegularExpression edgePunctuation(QStringLiteral("^[\\p{P}\\s]+|[\\p{P}\\s]+$"));
  QString value = text->simplified();
  value.replace(whitespace, QStringLiteral(" "));
  value = value.trimmed();
  value.remove(edgePunctuation);
  if (value.isEmpty() || value.toUcs4().size() >= 161) return std::nullopt;
  if (value.split(u' ', Qt::SkipEmptyParts).size() >= 18) return std::nullopt;
  static const QRegularExpression webHost(QStringLiteral("^www\\."),
                                          QRegularExpression::CaseInsensitiveOption);
  if (value.contains(QLatin1String("://")) || value.contains(u'@') ||
      webHost.match(value).hasMatch()) {
    return std::nullopt;
  }
  static const QRegularExpression fourDigits(QStringLiteral("\\d{4}"));
  if (fourDigits.match(value).hasMatch()) return std::nullopt;
  static const QRegularExpression letterOrIdeograph(
      QStringLiteral("[A-Za-z\\x{00C0}-\\x{024F}\\x{3400}-\\x{9FFF}]"));
  if (!letterOrIdeograph.match(value).hasMatch()) return std::nullopt;
  return value;
}

std::optional<ExternalLookupRequest> ExternalLookupRequestRouter::route(const QString& link) {
  const auto value = parseExternalLookupValue(link);
  if (!value) return std::nullopt;
  return ExternalLookupRequest{++_lastId, *value, ExternalLookupPresentation::results};
}

}  // namespace korvale::app
