// Merges of two copies of one book's reading state: deletions on either side survive, the newest
// version of each item wins, and merging again changes nothing. None changes its inputs.
#pragma once

#include <string>
#include <vector>

#include "reading_book.hpp"

namespace korvale::app::reading {

// The first book with the merged tombstones, deletion times and bookmarks of both.
ReadingBook mergeReadingBookBookmarkState(const ReadingBook& first, const ReadingBook& second);
BookmarkDeletionTimes mergeReadingBookmarkDeletionTimes(const BookmarkDeletionTimes& first,
                                                        const BookmarkDeletionTimes& second);
// One bookmark per page, sorted by creation time then id.
std::vector<ReadingBookmark> mergeReadingBookmarks(const std::vector<ReadingBookmark>& first,
                                                   const std::vector<ReadingBookmark>& second,
                                                   const std::vector<std::string>& deletedIds,
                                                   const BookmarkDeletionTimes& deletionTimes);
// One thought per id, sorted by creation time.
std::vector<ReadingThought> mergeReadingThoughts(const std::vector<ReadingThought>& first,
                                                 const std::vector<ReadingThought>& second,
                                                 const std::vector<std::string>& deletedIds);

// Both lists' entries without duplicates, sorted by code units.
std::vector<std::string> sortedUnion(const std::vector<std::string>& first,
                                     const std::vector<std::string>& second);

}  // namespace korvale::app::reading
