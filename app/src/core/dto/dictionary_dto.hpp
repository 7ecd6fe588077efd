// The application's dictionary records: what the facade's dictionary operations take and give
// (look-ups with their previews and collection state, suggestions, full text, resources, the
// catalogue and its groups, search index states and diagnostics, package import progress and
// result). They live in their own namespace beside the call interface's records of the same names.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/dto/learning_enums.hpp"

namespace korvale::app::core {

struct DictionarySearchRequestDto {
  QString query;
  int pageSize = 0;
  std::optional<QString> cursor;
};

struct DictionaryGroupLookupRequestDto {
  QString groupId;
  QString query;
  int pageSize = 0;
  std::optional<QString> cursor;
};

struct DictionaryHeadwordSuggestionRequestDto {
  QString query;
  int pageSize = 0;
  std::optional<QString> cursor;
};

struct DictionaryGroupHeadwordSuggestionRequestDto {
  QString groupId;
  QString query;
  int pageSize = 0;
  std::optional<QString> cursor;
};

struct DictionaryFullTextSearchRequestDto {
  QString query;
  int pageSize = 0;
  std::optional<QString> cursor;
  QStringList dictionaryIds;  // empty: every enabled dictionary whose index is ready
};

struct DictionaryGroupFullTextSearchRequestDto {
  QString groupId;
  QString query;
  int pageSize = 0;
  std::optional<QString> cursor;
};

struct DictionaryGroupUpsertRequestDto {
  QString groupId;
  QString name;
  QStringList dictionaryIds;
  std::optional<QString> overviewDictionaryId;
};

struct DictionaryDefinitionDto {
  QString text;     // a plain definition
  QString meaning;  // an explicit meaning, empty when none
};

struct DictionaryEntryDto {
  QString id;  // dictionary id, ":" and the ordinal
  QString dictionaryId;
  QString dictionaryTitle;  // the display title
  int64_t ordinal = 0;
  QString html;
  QString headword;
  LearningItemKind kind = LearningItemKind::word;
  QString spareText1;
  QString spareText2;
  QList<DictionaryDefinitionDto> definitions;
  QStringList spareItems;  // always empty in entries the facade builds
  QStringList contexts;    // learning contexts; always empty in entries the facade builds
  bool isCollected = false;
  int occurrenceCount = 0;
  QString nextReviewLabel;
  std::optional<QString> note;
  int importance = 0;

  // The entry with a new collection state: the spare fields and contexts emptied again, the note
  // dropped when `clearNote`.
  DictionaryEntryDto copyWith(bool collected, int newImportance, bool clearNote) const;
};

struct DictionarySearchPageDto {
  QList<DictionaryEntryDto> entries;
  std::optional<QString> nextCursor;
};

struct DictionaryHeadwordSuggestionDto {
  QString headword;
  int64_t dictionaryCount = 0;
  int64_t entryCount = 0;
  std::optional<QString> preview;
};

struct DictionaryHeadwordSuggestionPageDto {
  QList<DictionaryHeadwordSuggestionDto> suggestions;
  std::optional<QString> nextCursor;
};

struct DictionaryFullTextHitDto {
  QString dictionaryId;
  int64_t ordinal = 0;
  QString dictionaryTitle;  // the display title
  QString headword;
  QString snippet;
};

struct DictionaryFullTextSearchPageDto {
  QString query;
  QList<DictionaryFullTextHitDto> hits;
  std::optional<QString> nextCursor;
};

enum class DictionaryQueryMatchKind { exactOrAlias, lemma, spelling };

struct DictionaryQueryCandidateDto {
  QString headword;
  DictionaryQueryMatchKind matchKind = DictionaryQueryMatchKind::exactOrAlias;
};

struct DictionaryQueryResolutionDto {
  QList<DictionaryQueryCandidateDto> candidates;
};

struct DictionaryInfoDto {
  QString id;
  QString title;  // the display title
  QString fileName;
  std::optional<QString> description;
  int64_t entryCount = 0;
  bool isEnabled = false;

  DictionaryInfoDto copyWith(bool enabled) const {
    DictionaryInfoDto copy = *this;
    copy.isEnabled = enabled;
    return copy;
  }
};

struct DictionaryGroupDto {
  QString id;
  QString name;
  QStringList dictionaryIds;
  std::optional<QString> overviewDictionaryId;
};

struct DictionaryResourceDto {
  QString dictionaryId;
  QString key;
  QString mediaType;
  QByteArray bytes;
};

enum class DictionarySearchIndexStatus { pending, indexing, ready, paused, failed };

struct DictionarySearchIndexStateDto {
  QString dictionaryId;
  DictionarySearchIndexStatus status = DictionarySearchIndexStatus::pending;
  int64_t indexedEntryCount = 0;
  int64_t totalEntryCount = 0;
  std::optional<int64_t> lastIndexedOrdinal;
  std::optional<QString> errorMessage;
  int64_t updatedAtMs = 0;

  // How far the index is, 0 to 1.
  double progress() const;
};

enum class DictionaryResourceDiagnosticStatus {
  ready,
  noCompanion,
  missingSource,
  unreadableCompanion
};

struct DictionaryResourceDiagnosticDto {
  QString dictionaryId;
  DictionaryResourceDiagnosticStatus status = DictionaryResourceDiagnosticStatus::ready;
  int64_t companionCount = 0;
  int64_t readableCompanionCount = 0;
  int64_t resourceCount = 0;
  QStringList messages;
};

enum class DictionaryImportPhase { scanning, inspecting, importing, completed };

struct DictionaryImportProgressDto {
  DictionaryImportPhase phase = DictionaryImportPhase::scanning;
  std::chrono::microseconds elapsed{0};
  int totalDictionaries = 0;
  int completedDictionaries = 0;
  int64_t importedEntries = 0;
  std::optional<int> currentIndex;
  std::optional<QString> currentTitle;
  std::optional<int64_t> currentEntryCount;
  std::optional<int64_t> totalEntries;
  std::optional<std::chrono::milliseconds> remaining;

  // The share of the import done, 0 to 1; none while scanning or before any file was found.
  std::optional<double> fraction() const;
};

struct DictionaryImportResultDto {
  int addedCount = 0;
  int existingCount = 0;
  QStringList skippedDirectories;
  int64_t indexedEntryCount = 0;
  QStringList notes;
};

// A chosen folder that is missing or not a folder: the message for the user and the path.
class FileSystemException : public std::runtime_error {
 public:
  FileSystemException(QString message, QString path)
      : std::runtime_error(message.toStdString()),
        _message(std::move(message)),
        _path(std::move(path)) {}
  const QString& message() const { return _message; }
  const QString& path() const { return _path; }

 private:
  QString _message;
  QString _path;
};

// A definition cut to what a learning item stores as its meaning: its meaning, else its text,
// trimmed, at most 32,768 UTF-8 bytes (a longer one is cut at a sentence end or a break in its
// last quarter and ends with "…"); none when there is nothing.
std::optional<QString> dictionaryDefinitionMeaningSnapshot(
    const std::optional<DictionaryDefinitionDto>& definition);

}  // namespace korvale::app::core
