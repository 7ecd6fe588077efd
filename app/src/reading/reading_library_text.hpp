// The text of library.json written straight from the records, byte for byte what building the
// records' JSON objects and dumping them with two-space indentation gives (other devices and older
// versions read this file), without building those objects: a progress save rewrites every record.
#pragma once

#include <string>
#include <vector>

#include "reading_book.hpp"

namespace korvale::app::reading {

// Throws nlohmann's type error for text that is not UTF-8, as the JSON dump does. The expected size
// (the file's size before the save) spares growing the text step by step.
std::string readingLibraryText(const std::vector<ReadingBook>& books, size_t expectedSize = 0);

}  // namespace korvale::app::reading
