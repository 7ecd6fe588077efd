// Path and tag helpers shared by the EPUB reader and its navigation.
#pragma once

#include <QString>
#include <optional>

namespace korvale::app::reading::epub {

// Fragment cut, percent-decoded, backslashes to "/", POSIX-normalised; empty for ".", absolute,
// drive or climbing paths. Throws EbookFormatError on a malformed percent escape.
QString cleanRelativePath(const QString& path);
// Each "/" segment percent-decoded; a segment that is not UTF-8 once decoded stays as it was.
QString decodeUrlPath(const QString& path);
bool isHtmlPath(const QString& path);
QString posixDirectory(const QString& path);  // empty for "."
QString posixJoin(const QString& folder, const QString& path);
// The first <tag ...> of the text and its attribute value (single or double quotes).
std::optional<QString> attributeFromTag(const QString& text, const QString& tagName,
                                        const QString& attributeName);
std::optional<QString> attributeFromRawTag(const QString& tag, const QString& attributeName);
// U+00A0 to blank, white-space runs to one blank, trimmed.
QString cleanInlineText(const QString& text);
// Cuts at the first "#" and then at the first "?", decodes, joins and cleans.
QString resolveEpubPath(const QString& baseFolder, const QString& href);

}  // namespace korvale::app::reading::epub
