#include "reading_shelf_sort.hpp"

#include <QRegularExpression>
#include <QStringList>

namespace korvale::app::reading {
namespace {

constexpr std::array<ReadingShelfSort, 4> kAllSorts{
    ReadingShelfSort::nameAscending, ReadingShelfSort::nameDescending,
    ReadingShelfSort::createdAscending, ReadingShelfSort::createdDescending};

QStringList nameTokens(const QString& name) {
  static const QRegularExpression token(QStringLiteral("[0-9]+|[^0-9]+"));
  QStringList tokens;
  auto matches = token.globalMatch(name.trimmed().toLower());
  while (matches.hasNext()) tokens.append(matches.next().captured());
  return tokens;
}

template <typename T>
int sign(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

QString readingShelfSortName(ReadingShelfSort sort) {
  switch (sort) {
    case ReadingShelfSort::nameAscending:
      return QStringLiteral("nameAscending");
    case ReadingShelfSort::nameDescending:
      return QStringLiteral("nameDescending");
    case ReadingShelfSort::createdAscending:
      return QStringLiteral("createdAscending");
    case ReadingShelfSort::createdDescending:
      return QStringLiteral("createdDescending");
  }
  return {};
}

QString readingShelfSortLabel(ReadingShelfSort sort) {
  switch (sort) {
    case ReadingShelfSort::nameAscending:
      return QStringLiteral("名称 · 升序");
    case ReadingShelfSort::nameDescending:
      return QStringLiteral("名称 · 降序");
    case ReadingShelfSort::createdAscending:
      return QStringLiteral("创建时间 · 升序");
    case ReadingShelfSort::createdDescending:
      return QStringLiteral("创建时间 · 降序");
  }
  return {};
}

bool sortsByCreation(ReadingShelfSort sort) {
  return sort == ReadingShelfSort::createdAscending || sort == ReadingShelfSort::createdDescending;
}
bool sortsDescending(ReadingShelfSort sort) {
  return sort == ReadingShelfSort::nameDescending || sort == ReadingShelfSort::createdDescending;
}

int compareReadingNames(const QString& left, const QString& right) {
  const QStringList a = nameTokens(left), b = nameTokens(right);
  for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
    bool leftNumber = false, rightNumber = false;
    const qlonglong l = a[i].toLongLong(&leftNumber), r = b[i].toLongLong(&rightNumber);
    // Only ASCII digit runs count: toLongLong would also take a sign or blanks, which tokens never
    // hold alone as a number because a non-digit token is never all digits.
    const bool digits = !a[i].isEmpty() && a[i][0].unicode() >= '0' && a[i][0].unicode() <= '9' &&
                        !b[i].isEmpty() && b[i][0].unicode() >= '0' && b[i][0].unicode() <= '9';
    const int result = digits && leftNumber && rightNumber
                           ? sign(l, r)
                           : sign(QStringView(a[i]), QStringView(b[i]));
    if (result != 0) return result;
  }
  return sign(a.size(), b.size());
}

int compareReadingShelfEntries(ReadingShelfSort sort, ReadingTime leftCreated,
                               const QString& leftName, ReadingTime rightCreated,
                               const QString& rightName) {
  const int byName = compareReadingNames(leftName, rightName);
  switch (sort) {
    case ReadingShelfSort::nameAscending:
      return byName;
    case ReadingShelfSort::nameDescending:
      return -byName;
    case ReadingShelfSort::createdAscending:
      return leftCreated != rightCreated ? sign(leftCreated, rightCreated) : byName;
    case ReadingShelfSort::createdDescending:
      return leftCreated != rightCreated ? sign(rightCreated, leftCreated) : byName;
  }
  return byName;
}

ReadingShelfSort readingShelfSortFromName(const std::optional<QString>& stored) {
  for (const auto sort : kAllSorts) {
    if (stored && *stored == readingShelfSortName(sort)) return sort;
  }
  return ReadingShelfSort::nameAscending;
}

}  // namespace korvale::app::reading
