// Any bytes as a MOBI, AZW or AZW3 book (the first byte picks the name), through libmobi and our
// record reader: a format error or a parsed book, never a crash.
#include <array>
#include <cstddef>
#include <cstdint>

#include "ebook_parser.hpp"

using namespace korvale::app::reading;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::array<QString, 3> kNames{
      QStringLiteral("fuzz.mobi"), QStringLiteral("fuzz.azw"), QStringLiteral("fuzz.azw3")};
  if (size == 0) return 0;
  try {
    parseEbookBytes(QByteArrayView(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)),
                    kNames[data[0] % kNames.size()], data[0] & 0x80);
  } catch (const EbookFormatError&) {
  }
  return 0;
}
