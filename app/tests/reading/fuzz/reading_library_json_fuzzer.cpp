// Any text as library.json: every book record reads or fails with a type error, and a record that
// reads writes back to a form that reads to itself again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "reading_book.hpp"

using namespace korvale::app::reading;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);  // local times then have one reading, so round trips are exact
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Json decoded = Json::parse(data, data + size, nullptr, false);
  if (!decoded.is_array()) return 0;
  for (const auto& element : decoded) {
    if (!element.is_object()) continue;
    try {
      const Json written = ReadingBook::fromJson(element).toJson();
      if (ReadingBook::fromJson(written).toJson() != written) std::abort();
    } catch (const ReadingRecordTypeError&) {
    }
  }
  return 0;
}
