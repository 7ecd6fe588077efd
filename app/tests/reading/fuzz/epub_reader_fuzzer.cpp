// Any bytes as an EPUB: a format error or a parsed book, never a crash, a leak or a runaway
// allocation.
#include <cstddef>
#include <cstdint>

#include "ebook_parser.hpp"

using namespace korvale::app::reading;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    parseEbookBytes(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)),
                    "fuzz.epub", true);
  } catch (const EbookFormatError&) {
  }
  return 0;
}
