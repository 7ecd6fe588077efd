// The order of the e-book shelf: natural name comparison (digit runs compare as numbers) and the
// four sort orders, with the user's stored choice.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

#include "reading_time.hpp"

namespace korvale::app::reading {

enum class ReadingShelfSort { nameAscending, nameDescending, createdAscending, createdDescending };

inline constexpr const char* kReadingShelfSortKey = "korvale.reading.shelfSort.v1";

QString readingShelfSortName(ReadingShelfSort sort);
QString readingShelfSortLabel(ReadingShelfSort sort);
bool sortsByCreation(ReadingShelfSort sort);
bool sortsDescending(ReadingShelfSort sort);

// Negative, zero or positive; names are trimmed and lower-cased, then compared token by token.
int compareReadingNames(const QString& left, const QString& right);
// A name split into its tokens once, for sorting many names.
class ReadingNameKey {
 public:
  explicit ReadingNameKey(const QString& name);
  int compare(const ReadingNameKey& other) const;

 private:
  QStringList _tokens;
};
int compareReadingShelfEntries(ReadingShelfSort sort, ReadingTime leftCreated,
                               const QString& leftName, ReadingTime rightCreated,
                               const QString& rightName);

// The value whose name is exactly `stored`; anything else gives nameAscending.
ReadingShelfSort readingShelfSortFromName(const std::optional<QString>& stored);

// The stored choice in the application's key-value preferences (getString/setString); store
// failures reach the caller.
template <typename Preferences>
ReadingShelfSort loadReadingShelfSort(Preferences& preferences) {
  return readingShelfSortFromName(preferences.getString(QString::fromLatin1(kReadingShelfSortKey)));
}
template <typename Preferences>
void saveReadingShelfSort(Preferences& preferences, ReadingShelfSort sort) {
  preferences.setString(QString::fromLatin1(kReadingShelfSortKey), readingShelfSortName(sort));
}

}  // namespace korvale::app::reading
