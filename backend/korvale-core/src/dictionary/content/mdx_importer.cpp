#include "dictionary/content/mdx_importer.hpp"

#include <unistd.h>

#include <array>
#include <filesystem>

#include "dictionary/content/ecdict_layout.hpp"
#include "dictionary/content/pronunciation_pack.hpp"
#include "dictionary/text/normalize_text.hpp"
#include "digest/digest.hpp"
#include "mdict_text.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary::mdict {

namespace {

constexpr size_t kHashReadBytes = 8192;

std::string path_text(std::string_view path) {
  return korvale::mdict::utf8_lossy(path);
}

bool has_mdx_extension(std::string_view path) {
  const auto extension = std::filesystem::path(std::string(path)).extension().string();
  if (extension.size() != 4) return false;
  for (size_t i = 0; i < 3; ++i) {
    const char c = extension[i + 1];
    if ((c | 0x20) != "mdx"[i]) return false;
  }
  return true;
}

}  // namespace

CoreError import_error(std::string_view path) {
  return CoreError::make(ErrorKind::DictionaryFileNotFound, "找不到词典文件")
      .with_details({{"path", path_text(path)}});
}

CoreError source_changed_error(std::string_view path) {
  return CoreError::make(ErrorKind::DictionaryParseFailed,
                         "词典文件在读取期间发生了变化，请重新导入")
      .with_details({{"path", path_text(path)}, {"reason", "DICTIONARY_SOURCE_CHANGED"}});
}

Status validate_mdx_path(std::string_view path) {
  const std::string text = path_text(path);
  if (korvale::text::trim(text).empty()) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "词典路径不能为空"));
  }
  if (!has_mdx_extension(path)) {
    return fail(
        CoreError::make(ErrorKind::DictionaryFormatUnsupported, "当前版本只支持 MDict .mdx 主词典")
            .with_details({{"path", text}, {"supportedExtensions", {"mdx"}}}));
  }
  return {};
}

Result<MdxSource> open_mdx_source(std::string_view path) {
  const std::filesystem::path file(std::string{path});
  const auto status = service::stat_source(file);
  if (!status || status->is_link || status->is_directory) return fail(import_error(path));
  if (status->identity.size > kMaximumMdxBytes) {
    return fail(CoreError::make(ErrorKind::DictionaryParseFailed, "MDX 词典文件超过 1 GiB 安全上限")
                    .with_details({{"actualBytes", status->identity.size},
                                   {"maximumBytes", kMaximumMdxBytes},
                                   {"path", path_text(path)},
                                   {"reason", "DICTIONARY_FILE_TOO_LARGE"}}));
  }
  auto opened = service::open_source_checked(file, *status);
  if (!opened) return fail(source_changed_error(path));
  MdxSource source{std::string(path), std::move(opened->handle), opened->identity};
  if (auto same = verify_source_unchanged(source); !same) return fail(same.error());
  return source;
}

Result<std::string> sha256_hex_of_file(const korvale::mdict::FileHandle& handle,
                                       std::string_view path) {
  digest::Sha256 hasher;
  std::array<uint8_t, kHashReadBytes> buffer{};
  off_t offset = 0;
  while (true) {
    const ssize_t read = ::pread(handle.native(), buffer.data(), buffer.size(), offset);
    if (read < 0) {
      return fail(CoreError::make(ErrorKind::DictionaryParseFailed, "读取词典文件时发生错误")
                      .with_details({{"path", path_text(path)}}));
    }
    if (read == 0) break;
    hasher.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(read)));
    offset += read;
  }
  return digest::to_hex(hasher.finish());
}

Status verify_source_unchanged(const MdxSource& source) {
  const std::filesystem::path file(source.path);
  auto own = service::source_identity(source.handle);
  const auto status = service::stat_source(file);
  if (!own || !status || *own != source.identity || status->identity != source.identity) {
    return fail(source_changed_error(source.path));
  }
  auto reopened = service::open_source_checked(file, *status);
  if (!reopened || reopened->identity != source.identity) {
    return fail(source_changed_error(source.path));
  }
  return {};
}

Result<PreparedMdx> prepare_mdx(std::string_view path) {
  if (auto valid = validate_mdx_path(path); !valid) return fail(valid.error());
  auto source = open_mdx_source(path);
  if (!source) return fail(source.error());
  auto sha256 = sha256_hex_of_file(source->handle, path);
  if (!sha256) return fail(sha256.error());
  if (auto same = verify_source_unchanged(*source); !same) return fail(same.error());
  const int duplicate = ::dup(source->handle.native());
  if (duplicate < 0) return fail(import_error(path));
  auto reader = korvale::mdict::MdxFile::open(std::filesystem::path(std::string(path)),
                                              korvale::mdict::FileHandle::adopt(duplicate));
  if (!reader) return fail(korvale::mdict::mdx_import_error(path, reader.error()));
  if (auto same = verify_source_unchanged(*source); !same) return fail(same.error());

  const auto& header = reader->header();
  DictionaryInspection inspection;
  inspection.id = "dict_" + *sha256;
  inspection.format = DictionaryFormat::MdictMdx;
  inspection.path = std::string(path);
  inspection.file_name = path_text(std::filesystem::path(std::string(path)).filename().string());
  inspection.file_size_bytes = source->identity.size;
  inspection.sha256 = std::move(*sha256);
  inspection.entry_count = reader->keyword_count();
  inspection.title = header.title;
  inspection.description = header.description;
  inspection.engine_version = header.engine_version;
  inspection.encoding = header.encoding;
  inspection.key_index_encrypted = header.encrypted != 0;
  if (header.encrypted == 2) {
    inspection.warnings.push_back("词典关键字索引使用 MDict v2 兼容加密，已在本机解密");
  }
  return PreparedMdx{std::move(*source), std::move(*reader), std::move(inspection)};
}

}  // namespace korvale::dictionary::mdict

namespace korvale::dictionary {

MdictDictionaryImporter::MdictDictionaryImporter(std::optional<std::string> builtin_sha256)
    : builtin_sha256_(std::move(builtin_sha256)) {}

MdictDictionaryImporter::~MdictDictionaryImporter() = default;

Result<DictionaryInspection> MdictDictionaryImporter::inspect_for_import(std::string_view path) {
  kept_.reset();
  auto prepared = mdict::prepare_mdx(path);
  if (!prepared) return fail(prepared.error());
  kept_ = std::make_unique<mdict::PreparedMdx>(std::move(*prepared));
  return kept_->inspection;
}

void MdictDictionaryImporter::discard_kept() {
  kept_.reset();
}

Result<DictionaryInspection> MdictDictionaryImporter::inspect(std::string_view path) {
  auto prepared = mdict::prepare_mdx(path);
  if (!prepared) return fail(prepared.error());
  return std::move(prepared->inspection);
}

Result<std::string> MdictDictionaryImporter::fingerprint(std::string_view path) {
  if (auto valid = mdict::validate_mdx_path(path); !valid) return fail(valid.error());
  auto source = mdict::open_mdx_source(path);
  if (!source) return fail(source.error());
  auto sha256 = mdict::sha256_hex_of_file(source->handle, path);
  if (!sha256) return fail(sha256.error());
  if (auto same = mdict::verify_source_unchanged(*source); !same) return fail(same.error());
  return sha256;
}

Result<std::vector<std::string>> MdictDictionaryImporter::import_entries(
    std::string_view path, std::string_view expected_sha256, const EntrySink& sink) {
  // What the inspection of this import kept, if it is this file: the checks below (the handle,
  // the path and a fresh open all still show the identity recorded when it was hashed) stand in
  // for hashing and parsing it again.
  std::unique_ptr<mdict::PreparedMdx> prepared = std::move(kept_);
  if (!prepared || prepared->source.path != path ||
      prepared->inspection.sha256 != expected_sha256) {
    auto fresh = mdict::prepare_mdx(path);
    if (!fresh) return fail(fresh.error());
    prepared = std::make_unique<mdict::PreparedMdx>(std::move(*fresh));
  } else if (auto same = mdict::verify_source_unchanged(prepared->source); !same) {
    return fail(same.error());
  }
  const auto changed_error = [&](std::string_view actual) {
    return CoreError::make(ErrorKind::DictionaryParseFailed,
                           "词典文件在导入期间发生了变化，请重新扫描后再导入")
        .with_details({{"actualSha256", std::string(actual)},
                       {"expectedSha256", std::string(expected_sha256)},
                       {"path", korvale::mdict::utf8_lossy(path)}});
  };
  if (prepared->inspection.sha256 != expected_sha256) {
    return fail(changed_error(prepared->inspection.sha256));
  }
  // The built-in dictionary: its pack is verified first, its records laid out anew.
  const bool builtin =
      builtin_sha256_ && expected_sha256.size() == 64 && expected_sha256 == *builtin_sha256_;
  std::optional<ecdict_layout::StandardPronunciationIndex> pronunciations;
  if (builtin) {
    auto verified = pronunciation::verify_builtin_pronunciation_pack(std::string(path));
    if (!verified) return fail(verified.error());
    pronunciations = std::move(*verified);
  }
  const korvale::mdict::RecordRenderer render = [&pronunciations](uint64_t,
                                                                  std::string_view record) {
    return ecdict_layout::render_entry(
        {reinterpret_cast<const uint8_t*>(record.data()), record.size()},
        pronunciations ? &*pronunciations : nullptr);
  };
  auto& reader = prepared->reader;
  if (auto same = reader.verify_unchanged(); !same) {
    return fail(korvale::mdict::mdx_import_error(path, same.error()));
  }
  // One record travels to the sink and back: the sink swaps it with a spare one, whose buffers
  // the next entry reuses.
  DictionaryEntryRecord row;
  auto streamed = reader.stream_records([&](const korvale::mdict::Record& record) -> Status {
    auto entry = reader.read_entry(record.index, record.bytes, builtin ? &render : nullptr);
    if (!entry) return fail(korvale::mdict::mdx_import_error(path, entry.error()));
    row.ordinal = record.index;
    row.headword.assign(record.key);
    text::normalize_text(record.key, row.normalized_headword);
    row.content = std::move(entry->content);
    row.redirect_target = std::move(entry->redirect_target);
    return sink(std::move(row));
  });
  if (!streamed) {
    if (streamed.error().index() == 1) return fail(std::get<1>(std::move(streamed).error()));
    return fail(korvale::mdict::mdx_import_error(path, std::get<0>(streamed.error())));
  }
  if (auto same = reader.reopen_unchanged(); !same) {
    return fail(korvale::mdict::mdx_import_error(path, same.error()));
  }
  if (auto same = mdict::verify_source_unchanged(prepared->source); !same) {
    return fail(same.error());
  }
  // The identity checks miss a file rewritten in place with the same size and time: the bytes
  // just imported must still hash to the inspected digest.
  auto rehashed = mdict::sha256_hex_of_file(prepared->source.handle, path);
  if (!rehashed) return fail(rehashed.error());
  if (*rehashed != expected_sha256) return fail(changed_error(*rehashed));
  return std::vector<std::string>{};
}

}  // namespace korvale::dictionary
