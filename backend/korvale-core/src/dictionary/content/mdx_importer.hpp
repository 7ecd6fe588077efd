// The MDX importer: the only way a dictionary enters the store. It inspects an MDX file (safe
// open, SHA-256, header and keyword index), fingerprints it, and streams its entries in keyword
// order into the store's sink, re-checking the file's identity before and after every stage so a
// file replaced or rewritten meanwhile is refused. It writes nothing itself; between the inspection
// of an import and its entry stream it keeps the opened and parsed file, so the file is hashed and
// parsed once per import.
//
// The built-in dictionary is recognised by the SHA-256 of its MDX file: its pronunciation pack is
// verified first and every record is laid out as ECDICT HTML with links to the pack's recordings.
// This build ships no built-in dictionary; whoever ships one gives its digest to the importer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dictionary/store/repository.hpp"
#include "dictionary/store/source_files.hpp"
#include "mdict_reader.hpp"

namespace korvale::dictionary {

namespace mdict {
struct PreparedMdx;
}

class MdictDictionaryImporter : public DictionaryImporter {
 public:
  explicit MdictDictionaryImporter(std::optional<std::string> builtin_sha256 = std::nullopt);
  ~MdictDictionaryImporter() override;

  Result<DictionaryInspection> inspect(std::string_view path) override;
  Result<std::string> fingerprint(std::string_view path) override;
  Result<std::vector<std::string>> import_entries(std::string_view path,
                                                  std::string_view expected_sha256,
                                                  const EntrySink& sink) override;
  Result<DictionaryInspection> inspect_for_import(std::string_view path) override;
  void discard_kept() override;

 private:
  std::optional<std::string> builtin_sha256_;
  // The file inspect_for_import opened, hashed and parsed: its handle, reader and inspection.
  std::unique_ptr<mdict::PreparedMdx> kept_;
};

}  // namespace korvale::dictionary

namespace korvale::dictionary::mdict {

inline constexpr uint64_t kMaximumMdxBytes = 1073741824;

// An opened MDX: the path as given, its read handle and the identity recorded at opening.
struct MdxSource {
  std::string path;
  korvale::mdict::FileHandle handle;
  service::SourceFileIdentity identity;
};

// "词典路径不能为空" for a blank path; "当前版本只支持 MDict .mdx 主词典" for another extension.
Status validate_mdx_path(std::string_view path);
Result<MdxSource> open_mdx_source(std::string_view path);
Result<std::string> sha256_hex_of_file(const korvale::mdict::FileHandle& handle,
                                       std::string_view path);
// The handle, the path and a fresh checked open must all still show the recorded identity.
Status verify_source_unchanged(const MdxSource& source);

struct PreparedMdx {
  MdxSource source;
  korvale::mdict::MdictReader reader;
  DictionaryInspection inspection;
};
// Path check, open, hash, re-check, parse, re-check; the inspection record.
Result<PreparedMdx> prepare_mdx(std::string_view path);

CoreError import_error(std::string_view path);  // "找不到词典文件"
CoreError source_changed_error(
    std::string_view path);  // "词典文件在读取期间发生了变化，请重新导入"

}  // namespace korvale::dictionary::mdict
