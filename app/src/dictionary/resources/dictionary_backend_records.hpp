// What the pronunciation and entry code read of the backend facade's dictionary operations:
// the installed dictionaries, headword search pages and resources. The facade implements this
// interface; tests implement it over real MDict files.
#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "dictionary_resource_session.hpp"

namespace korvale::app {

struct DictionaryInfoDto {
  QString id;
  QString title;  // "本地词典 · " and the first eight characters of the id when the name is blank
  QString fileName;
  std::optional<QString> description;
  int64_t entryCount = 0;
  bool enabled = true;
};

struct DictionaryEntryDto {
  QString dictionaryId;
  QString dictionaryTitle;
  QString html;
  QString headword;
};

struct DictionarySearchRequestDto {
  QString query;
  int pageSize = 20;
  std::optional<QString> cursor;
};

struct DictionarySearchPageDto {
  QList<DictionaryEntryDto> entries;
};

class DictionaryBackend : public DictionaryResourceLookup {
 public:
  virtual QFuture<QList<DictionaryInfoDto>> listDictionaries() = 0;
  virtual QFuture<DictionarySearchPageDto> searchDictionary(DictionarySearchRequestDto request) = 0;
};

}  // namespace korvale::app
