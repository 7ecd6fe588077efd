#include "reading_merge.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace korvale::app::reading {

std::vector<std::string> sortedUnion(const std::vector<std::string>& first,
                                     const std::vector<std::string>& second) {
  std::set<std::string> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  return {all.begin(), all.end()};
}

ReadingBook mergeReadingBookBookmarkState(const ReadingBook& first, const ReadingBook& second) {
  ReadingBook merged = first;
  merged.deletedBookmarkIds = sortedUnion(first.deletedBookmarkIds, second.deletedBookmarkIds);
  merged.bookmarkDeletionTimes =
      mergeReadingBookmarkDeletionTimes(first.bookmarkDeletionTimes, second.bookmarkDeletionTimes);
  merged.bookmarks = mergeReadingBookmarks(first.bookmarks, second.bookmarks,
                                           merged.deletedBookmarkIds, merged.bookmarkDeletionTimes);
  return merged;
}

BookmarkDeletionTimes mergeReadingBookmarkDeletionTimes(const BookmarkDeletionTimes& first,
                                                        const BookmarkDeletionTimes& second) {
  BookmarkDeletionTimes merged = first;
  for (const auto& [key, time] : second) {
    auto [entry, added] = merged.try_emplace(key, time);
    if (!added && time > entry->second) entry->second = time;
  }
  return merged;
}

std::vector<ReadingBookmark> mergeReadingBookmarks(const std::vector<ReadingBookmark>& first,
                                                   const std::vector<ReadingBookmark>& second,
                                                   const std::vector<std::string>& deletedIds,
                                                   const BookmarkDeletionTimes& deletionTimes) {
  const std::unordered_set<std::string> tombstones(deletedIds.begin(), deletedIds.end());
  std::map<std::string, const ReadingBookmark*> byPage;
  const auto consider = [&](const ReadingBookmark& bookmark) {
    if (bookmark.id.empty() || tombstones.contains(bookmark.id)) return;
    const std::string page = readingBookmarkPageKey(bookmark.chapterIndex, bookmark.pageIndex);
    if (auto deleted = deletionTimes.find(page);
        deleted != deletionTimes.end() && deleted->second >= bookmark.createdAt)
      return;
    auto [entry, added] = byPage.try_emplace(page, &bookmark);
    if (added) return;
    const ReadingBookmark& chosen = *entry->second;
    if (bookmark.createdAt > chosen.createdAt ||
        (bookmark.createdAt == chosen.createdAt && bookmark.id > chosen.id))
      entry->second = &bookmark;
  };
  for (const auto& bookmark : first) consider(bookmark);
  for (const auto& bookmark : second) consider(bookmark);
  std::vector<ReadingBookmark> merged;
  merged.reserve(byPage.size());
  for (const auto& [page, bookmark] : byPage) merged.push_back(*bookmark);
  std::sort(merged.begin(), merged.end(), [](const ReadingBookmark& a, const ReadingBookmark& b) {
    return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id < b.id;
  });
  return merged;
}

std::vector<ReadingThought> mergeReadingThoughts(const std::vector<ReadingThought>& first,
                                                 const std::vector<ReadingThought>& second,
                                                 const std::vector<std::string>& deletedIds) {
  const std::unordered_set<std::string> tombstones(deletedIds.begin(), deletedIds.end());
  std::map<std::string, const ReadingThought*> byId;
  std::vector<std::string> order;  // first appearance, so ties in createdAt keep a stable order
  const auto effective = [](const ReadingThought& t) { return t.updatedAt.value_or(t.createdAt); };
  const auto consider = [&](const ReadingThought& thought) {
    if (thought.id.empty() || tombstones.contains(thought.id)) return;
    auto [entry, added] = byId.try_emplace(thought.id, &thought);
    if (added) {
      order.push_back(thought.id);
      return;
    }
    const ReadingThought& chosen = *entry->second;
    const auto mine = effective(thought), theirs = effective(chosen);
    if (mine > theirs || (mine == theirs && chosen.highlighted && !thought.highlighted))
      entry->second = &thought;
  };
  for (const auto& thought : first) consider(thought);
  for (const auto& thought : second) consider(thought);
  std::vector<ReadingThought> merged;
  merged.reserve(order.size());
  for (const auto& id : order) merged.push_back(*byId.at(id));
  std::stable_sort(
      merged.begin(), merged.end(),
      [](const ReadingThought& a, const ReadingThought& b) { return a.createdAt < b.createdAt; });
  return merged;
}

}  // namespace korvale::app::reading
