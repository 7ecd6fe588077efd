#include "core/dto/dictionary_dto.hpp"

#include <QRegularExpression>
#include <algorithm>

namespace korvale::app::core {
namespace {

constexpr qsizetype kMeaningSnapshotBytes = 32768;
constexpr char16_t kEllipsis = u'…';

int utf8Length(char32_t codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

QString withoutTrailingWhiteSpace(QString text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  text.truncate(end);
  return text;
}

// The longest start of `text` whose UTF-8 form fits in `budget` bytes, cut between code points.
QString utf8Prefix(const QString& text, qsizetype budget) {
  qsizetype used = 0;
  qsizetype end = 0;
  while (end < text.size()) {
    char32_t codePoint = text.at(end).unicode();
    qsizetype width = 1;
    if (QChar::isHighSurrogate(codePoint) && end + 1 < text.size() &&
        text.at(end + 1).isLowSurrogate()) {
      codePoint = QChar::surrogateToUcs4(text.at(end), text.at(end + 1));
      width = 2;
    }
    if (used + utf8Length(codePoint) > budget) break;
    used += utf8Length(codePoint);
    end += width;
  }
  return text.left(end);
}

}  // namespace

DictionaryEntryDto DictionaryEntryDto::copyWith(bool collected, int newImportance,
                                                bool clearNote) const {
  DictionaryEntryDto copy = *this;
  copy.isCollected = collected;
  copy.importance = newImportance;
  if (clearNote) copy.note.reset();
  copy.spareText1.clear();
  copy.spareText2.clear();
  copy.spareItems.clear();
  copy.contexts.clear();
  return copy;
}

double DictionarySearchIndexStateDto::progress() const {
  if (totalEntryCount != 0) {
    return std::clamp(double(indexedEntryCount) / double(totalEntryCount), 0.0, 1.0);
  }
  return status == DictionarySearchIndexStatus::ready ? 1.0 : 0.0;
}

std::optional<double> DictionaryImportProgressDto::fraction() const {
  if (phase == DictionaryImportPhase::completed) return 1.0;
  if (phase == DictionaryImportPhase::scanning || totalDictionaries == 0) return std::nullopt;
  if (phase == DictionaryImportPhase::inspecting) {
    return std::clamp(completedDictionaries * 0.1 / totalDictionaries, 0.0, 0.1);
  }
  const double done = totalEntries && *totalEntries >= 1
                          ? double(importedEntries) * 0.9 / double(*totalEntries)
                          : completedDictionaries * 0.9 / totalDictionaries;
  return std::clamp(done + 0.1, 0.1, 1.0);
}

std::optional<QString> dictionaryDefinitionMeaningSnapshot(
    const std::optional<DictionaryDefinitionDto>& definition) {
  if (!definition) return std::nullopt;
  QString text = definition->meaning.trimmed();
  if (text.isEmpty()) text = definition->text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (text.toUtf8().size() <= kMeaningSnapshotBytes) return text;

  const QString cut = withoutTrailingWhiteSpace(utf8Prefix(text, kMeaningSnapshotBytes - 3));
  const qsizetype n = cut.size();
  const qsizetype threshold = n * 3 / 4;
  qsizetype cutPoint = -1;
  static const QRegularExpression sentenceEnd(QStringLiteral("[.!?。！？；;]\\s*"),
                                              QRegularExpression::UseUnicodePropertiesOption);
  for (auto matches = sentenceEnd.globalMatch(cut); matches.hasNext();) {
    const qsizetype end = matches.next().capturedEnd();
    if (end >= threshold) cutPoint = end;
  }
  if (cutPoint < 0) {
    for (qsizetype i = n - 1; i >= 0; --i) {
      const QChar c = cut.at(i);
      if (c.isSpace() || c == u',' || c == u'，' || c == u'、' || c == u':') {
        if (i >= threshold) cutPoint = i;
        break;
      }
    }
  }
  if (cutPoint < 0) cutPoint = n;
  const QString kept = withoutTrailingWhiteSpace(cut.left(cutPoint));
  return (kept.isEmpty() ? cut : kept) + kEllipsis;
}

}  // namespace korvale::app::core
