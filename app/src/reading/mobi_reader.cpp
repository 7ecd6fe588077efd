// MOBI, AZW and AZW3 books are not read yet: the libmobi container reader comes next.
#include "ebook_parser.hpp"

namespace korvale::app::reading {

ParsedEbook parseMobi(QByteArrayView, const QString&, bool) {
  throw EbookFormatError("电子书格式暂不支持");
}

}  // namespace korvale::app::reading
