#include "pdf_book_conversion.hpp"

#include "ebook_parser.hpp"

namespace korvale::app::reading {

bool convertPdfBook(const std::optional<QByteArray>& bytes, const PdfConversionProgress&,
                    const QString&, const ConversionCancelled&, const std::optional<QString>& path,
                    const QString&) {
  if (!path && (!bytes || bytes->isEmpty())) throw EbookFormatError("书籍文件为空");
  throw EbookFormatError("PDF 转换暂不可用");
}

}  // namespace korvale::app::reading
