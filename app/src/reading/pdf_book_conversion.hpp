// Turning a PDF into a MOBI book, which the PDF text layout does page by page through
// MobiBookWriter. Until that layout exists the conversion refuses with a message of its own, and
// the store takes any converter of this shape (its tests give one).
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace korvale::app::reading {

using PdfConversionProgress = std::function<void(int page, int pageCount)>;
using ConversionCancelled = std::function<bool()>;
// True when the book was written to the output file and the cancel check, asked once more, does
// not ask to stop; false when it was stopped. Throws EbookFormatError.
using PdfBookConverter = std::function<bool(
    const std::optional<QByteArray>& bytes, const PdfConversionProgress&, const QString& outputFile,
    const ConversionCancelled&, const std::optional<QString>& path, const QString& title)>;

bool convertPdfBook(const std::optional<QByteArray>& bytes, const PdfConversionProgress& progress,
                    const QString& outputFile, const ConversionCancelled& cancelled,
                    const std::optional<QString>& path, const QString& title);

}  // namespace korvale::app::reading
