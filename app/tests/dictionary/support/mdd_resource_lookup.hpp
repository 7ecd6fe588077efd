// The dictionary's resources read from a real MDD file written by the tests' MDict writer, with
// the media type the backend derives from the file name, and the number of look-ups counted.
// A lookup can be told to lie (another dictionary, another key) or to fail once.
#pragma once

#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <string>

#include "dictionary_futures.hpp"
#include "dictionary_resource_session.hpp"
#include "mdict_reader.hpp"
#include "mdict_writer.hpp"

namespace korvale::app::testing {

inline QString mediaTypeOfKey(const QString& key) {
  static const std::map<QString, QString> kTypes = {
      {"png", "image/png"},   {"jpg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"mp3", "audio/mpeg"}, {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},   {"css", "text/css"},   {"js", "application/javascript"},
      {"ttf", "font/ttf"}};
  const auto it = kTypes.find(QFileInfo(key).suffix().toLower());
  return it != kTypes.end() ? it->second : QStringLiteral("application/octet-stream");
}

class MddResourceLookup final : public DictionaryResourceLookup {
 public:
  // Resources keyed as MDict stores them ("\\img\\a.png").
  explicit MddResourceLookup(const std::vector<mdict::testing::MdictEntry>& resources,
                             QString dictionaryId = QStringLiteral("dict-1"))
      : _dictionaryId(std::move(dictionaryId)) {
    mdict::testing::WriterOptions options;
    options.kind = mdict::MdictFileKind::Mdd;
    const auto image = mdict::testing::build_mdict(resources, options);
    _path = std::filesystem::path(_folder.path().toStdString()) / "dictionary.mdd";
    mdict::testing::write_file(_path, image.bytes);
    auto reader = mdict::MddFile::open_path(_path);
    if (!reader) throw std::runtime_error("fixture MDD does not open");
    _reader.emplace(std::move(*reader));
  }

  QFuture<std::optional<DictionaryResourceDto>> lookupDictionaryResource(
      const QString& dictionaryId, const QString& key) override {
    ++calls;
    if (failNext) {
      failNext = false;
      return failedFuture<std::optional<DictionaryResourceDto>>(KorvaleBackendException(
          QStringLiteral("DICTIONARY_FILE_NOT_FOUND"), QStringLiteral("词典文件不存在"), true));
    }
    auto resource = _reader->read_resource(key.toStdString());
    if (!resource || !*resource) {
      return readyFuture<std::optional<DictionaryResourceDto>>(std::nullopt);
    }
    DictionaryResourceDto dto;
    dto.dictionaryId = answerDictionaryId.isEmpty() ? dictionaryId : answerDictionaryId;
    dto.key = answerKey.isEmpty() ? key : answerKey;
    dto.mediaType = mediaTypeOfKey(key);
    dto.bytes =
        QByteArray((*resource)->bytes.data(), static_cast<qsizetype>((*resource)->bytes.size()));
    if (held) return heldResult(std::move(dto));
    return readyFuture<std::optional<DictionaryResourceDto>>(std::move(dto));
  }

  // While `held`, answers wait until release().
  void release() {
    for (auto& [promise, dto] : _held) {
      promise->addResult(std::optional<DictionaryResourceDto>(dto));
      promise->finish();
    }
    _held.clear();
  }

  int calls = 0;
  bool failNext = false;
  bool held = false;
  QString answerDictionaryId;
  QString answerKey;

 private:
  QFuture<std::optional<DictionaryResourceDto>> heldResult(DictionaryResourceDto dto) {
    auto promise = std::make_shared<QPromise<std::optional<DictionaryResourceDto>>>();
    promise->start();
    _held.emplace_back(promise, std::move(dto));
    return promise->future();
  }

  QTemporaryDir _folder;
  std::filesystem::path _path;
  std::optional<mdict::MdictReader> _reader;
  QString _dictionaryId;
  std::vector<std::pair<std::shared_ptr<QPromise<std::optional<DictionaryResourceDto>>>,
                        DictionaryResourceDto>>
      _held;
};

}  // namespace korvale::app::testing
