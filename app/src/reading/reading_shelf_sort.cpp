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

ReadingNameKey::ReadingNameKey(const QString& name) : _tokens(nameTokens(name)) {}

int ReadingNameKey::compare(const ReadingNameKey& other) const {
  const QStringList &a = _tokens, &b = other._tokens;
  for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
    const auto isDigit = [](const QString& token) {
      return !token.isEmpty() && token[0].unicode() >= '0' && token[0].unicode() <= '9';
    };
    bool leftNumber = false, rightNumber = false;
    int result = 0;
    if (isDigit(a[i]) && isDigit(b[i])) {
      // A digit run too long for 64 bits compares as text.
      const qlonglong l = a[i].toLongLong(&leftNumber), r = b[i].toLongLong(&rightNumber);
      if (leftNumber && rightNumber) result = sign(l, r);
    }
    if (!(leftNumber && rightNumber)) result = sign(QStringView(a[i]), QStringView(b[i]));
    if (result != 0) return result;
  }
  return sign(a.size(), b.size());
}

int compareReadingNames(const QString& left, const QString& right) {
  return ReadingNameKey(left).compare(ReadingNameKey(right));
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
