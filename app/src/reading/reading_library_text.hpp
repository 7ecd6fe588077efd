// The text of library.json written straight from the records, byte for byte what building the
// records' JSON objects and dumping them with two-space indentation gives (other devices and older
// versions read this file), without building those objects: a progress save rewrites every record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reading_book.hpp"

namespace korvale::app::reading {

// Throws nlohmann's type error for text that is not UTF-8, as the JSON dump does.
std::string readingLibraryText(const std::vector<ReadingBook>& books);

// One record's text as it stands in the file's list (its lines after the first indented for it),
// and the file's text from those of its records, in order. A save keeps the texts of the records
// it did not change.
std::string readingRecordText(const ReadingBook& book);
std::string readingLibraryTextOf(const std::vector<std::string_view>& recordTexts);

}  // namespace korvale::app::reading
