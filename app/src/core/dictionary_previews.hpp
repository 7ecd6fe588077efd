// Short plain texts of dictionary entries for lists, summaries and the collect action: the entry's
// HTML without scripts, styles and other unsafe elements, its markup and character references,
// with block ends as line breaks, at most 12,000 code points. Nothing is rendered or executed;
// every scan is linear or bounded, over at most the first 16,384 code units of an entry.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "shared/completer.hpp"

namespace korvale::app {

// HTML kept per entry, and the page size in code units above which previews go to a worker.
inline constexpr qsizetype kDictionaryPreviewHtmlLimit = 16384;

// The previews of one page's entries, in order. A page whose HTML adds up to more than 16,384 code
// units is previewed on a one-off worker thread ("dictionary-previews") and the future completes on
// the UI event loop; a smaller page is previewed at once and the future is already complete.
Future<QStringList> prepareDictionaryLookupPreviews(const QStringList& htmlTexts);

QString dictionaryLookupHtmlPreview(const QString& html);

namespace preview_detail {

struct HtmlTag {
  QString name;  // lower case
  qsizetype end = 0;
  bool isClosing = false;
  bool isSelfClosing = false;
};

std::optional<HtmlTag> parseHtmlTag(const QString& s, qsizetype at);
QString removeUnsafeHtmlContainers(const QString& s);
QString stripMarkup(const QString& s);
QString decodeHtmlEntities(const QString& s);
QString limitPlainText(const QString& s);

}  // namespace preview_detail

}  // namespace korvale::app
