// Any text as library.json: every book record reads or fails with a type error, a record that
// reads writes back to a form that reads to itself again, and the file text written straight from
// the records is the indented JSON dump of their objects, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "reading_book.hpp"
#include "reading_library_text.hpp"

using namespace korvale::app::reading;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);  // local times then have one reading, so round trips are exact
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Json decoded = Json::parse(data, data + size, nullptr, false);
  if (!decoded.is_array()) return 0;
  std::vector<ReadingBook> books;
  Json objects = Json::array();
  for (const auto& element : decoded) {
    if (!element.is_object()) continue;
    try {
      ReadingBook book = ReadingBook::fromJson(element);
      const Json written = book.toJson();
      if (ReadingBook::fromJson(written).toJson() != written) std::abort();
      objects.push_back(written);
      books.push_back(std::move(book));
    } catch (const ReadingRecordTypeError&) {
    }
  }
  // Text that is not UTF-8 fails both ways alike.
  std::string dumped, direct;
  try {
    dumped = objects.dump(2);
  } catch (const Json::type_error&) {
    dumped = "not UTF-8";
  }
  try {
    direct = readingLibraryText(books);
  } catch (const Json::type_error&) {
    direct = "not UTF-8";
  }
  if (direct != dumped) std::abort();
  return 0;
}
