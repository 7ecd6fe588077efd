// The dictionary operations of the backend over fixtures written by the tests' MDict writer:
// each dictionary's entries (headword and HTML) and an MDD of its resources read back through
// the real MDD reader. Search matches headwords case-insensitively across enabled dictionaries.
#pragma once

#include <QList>
#include <memory>
#include <vector>

#include "dictionary_backend_records.hpp"
#include "mdd_resource_lookup.hpp"

namespace korvale::app::testing {

struct FixtureDictionary {
  DictionaryInfoDto info;
  std::vector<std::pair<QString, QString>> entries;  // headword, HTML
  std::vector<mdict::testing::MdictEntry> resources;
};

class MdictDictionaryBackend final : public DictionaryBackend {
 public:
  explicit MdictDictionaryBackend(std::vector<FixtureDictionary> dictionaries) {
    for (auto& dictionary : dictionaries) {
      Loaded loaded{dictionary.info, dictionary.entries, nullptr};
      if (!dictionary.resources.empty()) {
        loaded.resources =
            std::make_shared<MddResourceLookup>(dictionary.resources, dictionary.info.id);
      }
      _dictionaries.push_back(std::move(loaded));
    }
  }

  QFuture<QList<DictionaryInfoDto>> listDictionaries() override {
    ++listCalls;
    if (listFails) {
      return failedFuture<QList<DictionaryInfoDto>>(KorvaleBackendException(
          QStringLiteral("DATABASE_OPERATION_FAILED"), QStringLiteral("读取失败"), false));
    }
    QList<DictionaryInfoDto> list;
    for (const auto& dictionary : _dictionaries) list.append(dictionary.info);
    return readyFuture(list);
  }

  QFuture<DictionarySearchPageDto> searchDictionary(DictionarySearchRequestDto request) override {
    ++searchCalls;
    DictionarySearchPageDto page;
    for (const auto& dictionary : _dictionaries) {
      if (!dictionary.info.enabled) continue;
      for (const auto& [headword, html] : dictionary.entries) {
        if (headword.compare(request.query.trimmed(), Qt::CaseInsensitive) != 0) continue;
        if (page.entries.size() >= request.pageSize) break;
        page.entries.append({dictionary.info.id, dictionary.info.title, html, headword});
      }
    }
    return readyFuture(page);
  }

  QFuture<std::optional<DictionaryResourceDto>> lookupDictionaryResource(
      const QString& dictionaryId, const QString& key) override {
    ++resourceCalls;
    for (const auto& dictionary : _dictionaries) {
      if (dictionary.info.id == dictionaryId && dictionary.resources) {
        return dictionary.resources->lookupDictionaryResource(dictionaryId, key);
      }
    }
    return readyFuture<std::optional<DictionaryResourceDto>>(std::nullopt);
  }

  int listCalls = 0;
  int searchCalls = 0;
  int resourceCalls = 0;
  bool listFails = false;

 private:
  struct Loaded {
    DictionaryInfoDto info;
    std::vector<std::pair<QString, QString>> entries;
    std::shared_ptr<MddResourceLookup> resources;
  };
  std::vector<Loaded> _dictionaries;
};

}  // namespace korvale::app::testing
