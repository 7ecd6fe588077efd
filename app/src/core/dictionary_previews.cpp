#include "core/dictionary_previews.hpp"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <array>

namespace korvale::app {
namespace preview_detail {
namespace {

constexpr qsizetype kTagWindow = 16384;
constexpr qsizetype kPreviewCodePoints = 12000;

constexpr std::array<QStringView, 7> kUnsafeElements = {
    u"script", u"style", u"iframe", u"object", u"embed", u"template", u"noscript"};

bool isUnsafe(const QString& name) {
  for (QStringView unsafe : kUnsafeElements) {
    if (name == unsafe) return true;
  }
  return false;
}

bool isAsciiLetter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isTagNameChar(QChar c) {
  return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u':';
}
bool isTagBlank(QChar c) {
  return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ';
}

// A copy with ASCII letters in lower case and every index where it was.
QString asciiLower(const QString& s) {
  QString lower = s;
  for (QChar& c : lower) {
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  }
  return lower;
}

struct TagName {
  QString name;
  qsizetype nameEnd = 0;
  bool isClosing = false;
};

std::optional<TagName> tagNameAt(const QString& s, qsizetype at) {
  if (at + 1 >= s.size()) return std::nullopt;
  qsizetype i = at + 1;
  const bool closing = s.at(i) == u'/';
  if (closing) ++i;
  while (i < s.size() && isTagBlank(s.at(i))) ++i;
  const qsizetype start = i;
  while (i < s.size() && isTagNameChar(s.at(i))) ++i;
  if (i == start) return std::nullopt;
  return TagName{asciiLower(s.mid(start, i - start)), i, closing};
}

// The index of the ">" that ends a tag, from `from` up to `limit`, skipping quoted values.
std::optional<qsizetype> tagEnd(const QString& s, qsizetype from, qsizetype limit) {
  QChar quote;
  for (qsizetype i = from; i < limit; ++i) {
    const QChar c = s.at(i);
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'>') {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<qsizetype> unsafeClosingTagEnd(const QString& s, const QString& lower,
                                             const QString& name, qsizetype from) {
  const QString needle = QStringLiteral("</") + name;
  while (from < s.size()) {
    const qsizetype at = lower.indexOf(needle, from);
    if (at < 0) return std::nullopt;
    const auto tag = parseHtmlTag(s, at);
    if (tag && tag->isClosing && tag->name == name) return tag->end;
    from = tag ? tag->end : std::min(s.size(), at + kTagWindow);
  }
  return std::nullopt;
}

const QHash<QString, QString>& namedReferences() {
  static const QHash<QString, QString> table = {
      {QStringLiteral("amp"), QStringLiteral("&")},
      {QStringLiteral("apos"), QStringLiteral("'")},
      {QStringLiteral("gt"), QStringLiteral(">")},
      {QStringLiteral("lt"), QStringLiteral("<")},
      {QStringLiteral("nbsp"), QStringLiteral(" ")},
      {QStringLiteral("quot"), QStringLiteral("\"")},
      {QStringLiteral("ensp"), QStringLiteral(" ")},
      {QStringLiteral("emsp"), QStringLiteral(" ")},
      {QStringLiteral("ndash"), QStringLiteral("–")},
      {QStringLiteral("mdash"), QStringLiteral("—")},
      {QStringLiteral("hellip"), QStringLiteral("…")},
      {QStringLiteral("middot"), QStringLiteral("·")},
      {QStringLiteral("lsquo"), QStringLiteral("‘")},
      {QStringLiteral("rsquo"), QStringLiteral("’")},
      {QStringLiteral("ldquo"), QStringLiteral("“")},
      {QStringLiteral("rdquo"), QStringLiteral("”")},
  };
  return table;
}

QString decodeNamed(const QString& s) {
  QString out;
  out.reserve(s.size());
  qsizetype i = 0;
  while (i < s.size()) {
    if (s.at(i) == u'&') {
      qsizetype j = i + 1;
      while (j < s.size() && isAsciiLetter(s.at(j))) ++j;
      if (j > i + 1 && j < s.size() && s.at(j) == u';') {
        const auto found = namedReferences().constFind(asciiLower(s.mid(i + 1, j - i - 1)));
        if (found != namedReferences().constEnd()) {
          out += *found;
          i = j + 1;
          continue;
        }
      }
    }
    const qsizetype next = s.indexOf(u'&', i + 1);
    const qsizetype end = next < 0 ? s.size() : next;
    out += QStringView(s).mid(i, end - i);
    i = end;
  }
  return out;
}

int digitValue(QChar c, bool hex) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (!hex) return -1;
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

QString decodeNumeric(const QString& s) {
  QString out;
  out.reserve(s.size());
  qsizetype i = 0;
  while (i < s.size()) {
    if (s.at(i) == u'&' && i + 1 < s.size() && s.at(i + 1) == u'#') {
      const bool hex = i + 2 < s.size() && s.at(i + 2) == u'x';
      const qsizetype digitsStart = i + (hex ? 3 : 2);
      qsizetype j = digitsStart;
      while (j < s.size() && digitValue(s.at(j), hex) >= 0) ++j;
      if (j > digitsStart && j < s.size() && s.at(j) == u';') {
        const int base = hex ? 16 : 10;
        uint64_t value = 0;
        bool overflow = false;
        for (qsizetype k = digitsStart; k < j; ++k) {
          const uint64_t digit = uint64_t(digitValue(s.at(k), hex));
          if (value > (UINT64_MAX - digit) / uint64_t(base)) overflow = true;
          if (!overflow) value = value * uint64_t(base) + digit;
        }
        const bool valid =
            !overflow && value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        const char32_t codePoint = valid ? char32_t(value) : U'\uFFFD';
        out += QString::fromUcs4(&codePoint, 1);
        i = j + 1;
        continue;
      }
    }
    const qsizetype next = s.indexOf(u'&', i + 1);
    const qsizetype end = next < 0 ? s.size() : next;
    out += QStringView(s).mid(i, end - i);
    i = end;
  }
  return out;
}

}  // namespace

std::optional<HtmlTag> parseHtmlTag(const QString& s, qsizetype at) {
  const auto name = tagNameAt(s, at);
  if (!name) return std::nullopt;
  const auto close = tagEnd(s, name->nameEnd, std::min(s.size(), at + kTagWindow));
  if (!close) return std::nullopt;
  const bool selfClosing =
      QStringView(s).mid(name->nameEnd, *close - name->nameEnd).trimmed().endsWith(u'/');
  return HtmlTag{name->name, *close + 1, name->isClosing, selfClosing};
}

QString removeUnsafeHtmlContainers(const QString& s) {
  if (!s.contains(u'<')) return s;
  const QString lower = asciiLower(s);
  QString out;
  qsizetype pos = 0;
  qsizetype kept = 0;
  while (pos < s.size()) {
    const qsizetype at = s.indexOf(u'<', pos);
    if (at < 0) break;
    const auto tag = parseHtmlTag(s, at);
    if (!tag) {
      const auto name = tagNameAt(s, at);
      if (name && isUnsafe(name->name)) {
        out += QStringView(s).mid(kept, at - kept);
        return out;
      }
      pos = name ? std::min(s.size(), at + kTagWindow) : at + 1;
      continue;
    }
    if (!isUnsafe(tag->name)) {
      pos = tag->end;
      continue;
    }
    out += QStringView(s).mid(kept, at - kept);
    if (tag->isClosing || tag->isSelfClosing) {
      pos = tag->end;
    } else {
      const auto closed = unsafeClosingTagEnd(s, lower, tag->name, tag->end);
      if (!closed) return out;
      pos = *closed;
    }
    kept = pos;
  }
  if (kept < s.size()) out += QStringView(s).mid(kept);
  return out;
}

QString stripMarkup(const QString& s) {
  QString out;
  out.reserve(s.size());
  qsizetype i = 0;
  while (i < s.size()) {
    if (s.at(i) != u'<') {
      qsizetype next = s.indexOf(u'<', i);
      if (next < 0) next = s.size();
      out += QStringView(s).mid(i, next - i);
      i = next;
      continue;
    }
    if (QStringView(s).mid(i, 4) == u"<!--") {
      const qsizetype end = s.indexOf(QStringLiteral("-->"), i + 4);
      if (end < 0) break;
      i = end + 3;
      continue;
    }
    out += u' ';
    const auto close = tagEnd(s, i + 1, s.size());
    if (!close) break;
    i = *close + 1;
  }
  return out;
}

QString decodeHtmlEntities(const QString& s) {
  if (!s.contains(u'&')) return s;
  return decodeNumeric(decodeNamed(s));
}

QString limitPlainText(const QString& s) {
  qsizetype end = 0;
  qsizetype lastStart = 0;
  qsizetype count = 0;
  while (end < s.size() && count < kPreviewCodePoints) {
    lastStart = end;
    end += (s.at(end).isHighSurrogate() && end + 1 < s.size() && s.at(end + 1).isLowSurrogate())
               ? 2
               : 1;
    ++count;
  }
  if (end >= s.size()) return s;
  return s.left(lastStart) + u'…';
}

}  // namespace preview_detail

namespace {

bool isRegexSpace(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

qsizetype skipRegexSpaces(QStringView s, qsizetype i) {
  while (i < s.size() && isRegexSpace(s[i])) ++i;
  return i;
}

bool startsWithNoCase(QStringView s, qsizetype at, QStringView word) {
  return s.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

constexpr std::array<QStringView, 26> kBlockElements = {
    u"address", u"article", u"aside", u"blockquote", u"dd",  u"div", u"dl",
    u"dt",      u"footer",  u"h1",    u"h2",         u"h3",  u"h4",  u"h5",
    u"h6",      u"header",  u"li",    u"main",       u"nav", u"ol",  u"p",
    u"pre",     u"section", u"table", u"tr",         u"ul"};

// The end of a line-break tag (<\s*br\s*/?\s*>) or of a block element's closing tag
// (</\s*name\s*>) that starts at `at`, in any case; or -1.
qsizetype lineBreakTagEnd(QStringView s, qsizetype at) {
  qsizetype i = at + 1;
  if (i < s.size() && s[i] == u'/') {
    i = skipRegexSpaces(s, i + 1);
    for (QStringView name : kBlockElements) {
      if (!startsWithNoCase(s, i, name)) continue;
      const qsizetype close = skipRegexSpaces(s, i + name.size());
      if (close < s.size() && s[close] == u'>') return close + 1;
    }
    return -1;
  }
  i = skipRegexSpaces(s, i);
  if (!startsWithNoCase(s, i, u"br")) return -1;
  i = skipRegexSpaces(s, i + 2);
  if (i < s.size() && s[i] == u'/') ++i;
  i = skipRegexSpaces(s, i);
  return i < s.size() && s[i] == u'>' ? i + 1 : -1;
}

// Line-break tags and the closing tags of block elements become line feeds.
QString replaceLineBreakTags(const QString& s) {
  QString out;
  out.reserve(s.size());
  qsizetype copied = 0;
  for (qsizetype at = s.indexOf(u'<'); at >= 0; at = s.indexOf(u'<', at + 1)) {
    const qsizetype end = lineBreakTagEnd(s, at);
    if (end < 0) continue;
    out += QStringView(s).mid(copied, at - copied);
    out += u'\n';
    copied = end;
    at = end - 1;
  }
  out += QStringView(s).mid(copied);
  return out;
}

// Line ends as line feeds, runs of blanks as one space, no blanks around line feeds and at most
// two line feeds in a row, trimmed.
QString normaliseWhiteSpace(const QString& s) {
  QString out;
  out.reserve(s.size());
  bool pendingSpace = false;
  int pendingLineFeeds = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    QChar c = s[i];
    if (c == u'\r') {
      c = u'\n';
      if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    }
    if (c == u' ' || c == u'\t' || c == QChar(0x00A0)) {
      pendingSpace = true;
    } else if (c == u'\n') {
      pendingSpace = false;
      ++pendingLineFeeds;
    } else {
      if (pendingLineFeeds > 0) {
        out += QStringView(u"\n\n").left(std::min(pendingLineFeeds, 2));
      } else if (pendingSpace) {
        out += u' ';
      }
      pendingSpace = false;
      pendingLineFeeds = 0;
      out += c;
    }
  }
  return out.trimmed();
}

}  // namespace

QString dictionaryLookupHtmlPreview(const QString& html) {
  using namespace preview_detail;
  if (html.trimmed().isEmpty()) return {};
  const QString kept = removeUnsafeHtmlContainers(html.left(kDictionaryPreviewHtmlLimit));
  return limitPlainText(
      normaliseWhiteSpace(decodeHtmlEntities(stripMarkup(replaceLineBreakTags(kept)))));
}

Future<QStringList> prepareDictionaryLookupPreviews(const QStringList& htmlTexts) {
  QStringList cut;
  cut.reserve(htmlTexts.size());
  qsizetype total = 0;
  for (const QString& html : htmlTexts) {
    cut.append(html.size() > kDictionaryPreviewHtmlLimit ? html.left(kDictionaryPreviewHtmlLimit)
                                                         : html);
    total += cut.back().size();
  }
  const auto previewAll = [](const QStringList& texts) {
    QStringList previews;
    previews.reserve(texts.size());
    for (const QString& html : texts) previews.append(dictionaryLookupHtmlPreview(html));
    return previews;
  };
  Completer<QStringList> done;
  if (total <= kDictionaryPreviewHtmlLimit) {
    done.complete(previewAll(cut));
    return done.future();
  }
  // The worker owns its copy of the texts and hands the previews back to the UI event loop.
  QThread* worker = QThread::create([cut = std::move(cut), done, previewAll]() mutable {
    QStringList previews;
    std::exception_ptr failure;
    try {
      previews = previewAll(cut);
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done, previews = std::move(previews), failure]() mutable {
          if (failure) {
            done.fail(failure);
          } else {
            done.complete(std::move(previews));
          }
        },
        Qt::QueuedConnection);
  });
  worker->setObjectName(QStringLiteral("dictionary-previews"));
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
  return done.future();
}

}  // namespace korvale::app
