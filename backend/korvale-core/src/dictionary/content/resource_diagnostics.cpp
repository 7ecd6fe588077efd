// The diagnosis of one dictionary's resource files: is the MDX still there, which MDD volumes lie
// beside it, and can each one's resource index be read. Counting a volume parses its key index
// once; counts are remembered per file identity so unchanged dictionaries are not parsed again.
#include <algorithm>
#include <limits>

#include "dictionary/content/companion_files.hpp"
#include "dictionary/content/resource_lookup.hpp"
#include "mdict_text.hpp"

namespace korvale::dictionary::resource {

namespace fs = std::filesystem;

namespace {

// "<file>：<message>（<reason>）"; the file name is left out when empty.
std::string error_line(const std::string& file_name, const CoreError& error) {
  std::string line = file_name.empty() ? error.message : file_name + "：" + error.message;
  const auto reason = error.details.find("reason");
  if (reason != error.details.end() && reason->is_string()) {
    line += "（" + reason->get<std::string>() + "）";
  }
  return line;
}

// The identity must still be `expected` after the count was taken.
Status recheck(const fs::path& volume, const service::SourceFileIdentity& expected) {
  auto after = stat_file_identity(volume);
  if (!after) return fail(after.error());
  if (*after != expected) return fail(source_changed_error(volume));
  return {};
}

Result<uint64_t> count_volume(ResourceCache& cache, const fs::path& volume) {
  auto identity = stat_file_identity(volume);
  if (!identity) return fail(identity.error());
  auto counted = std::find_if(cache.volume_counts.begin(), cache.volume_counts.end(),
                              [&](const CachedVolumeCount& c) { return c.path == volume; });
  if (counted != cache.volume_counts.end()) {
    auto entry = *counted;
    cache.volume_counts.erase(counted);
    if (entry.identity == *identity) {
      if (auto same = recheck(volume, *identity); !same) return fail(same.error());
      cache.volume_counts.push_back(entry);
      return entry.key_count;
    }
  }
  std::optional<uint64_t> keys;
  const auto reader = std::find_if(
      cache.readers.begin(), cache.readers.end(),
      [&](const CachedReader& r) { return r.path == volume && r.identity == *identity; });
  if (reader != cache.readers.end()) {
    keys = reader->key_count;
  } else {
    auto opened = open_companion_file(volume);
    if (!opened) return fail(opened.error());
    if (opened->identity != *identity) return fail(source_changed_error(volume));
    auto parsed = korvale::mdict::MddFile::open_handle(volume, std::move(opened->handle));
    if (!parsed) return fail(reader_error(volume, parsed.error()));
    keys = parsed->resource_key_count();
  }
  if (auto same = recheck(volume, *identity); !same) return fail(same.error());
  if (cache.volume_counts.size() >= kMaximumVolumeCounts) cache.volume_counts.pop_front();
  cache.volume_counts.push_back({volume, *identity, *keys});
  return *keys;
}

}  // namespace

DictionaryResourceDiagnostic diagnose_dictionary(ResourceCache& cache,
                                                 const DictionarySource& source) {
  DictionaryResourceDiagnostic diagnostic;
  diagnostic.dictionary_id = source.dictionary_id;
  const fs::path mdx(source.path);
  const auto status = service::stat_source(mdx);
  if (!status || status->is_directory || status->is_link) {
    diagnostic.status = DictionaryResourceDiagnosticStatus::MissingSource;
    diagnostic.messages.emplace_back("MDX 源文件已移动或不可访问，请重新绑定或导入词典目录");
    return diagnostic;
  }
  auto volumes = discover_mdd_volumes(mdx);
  if (!volumes) {
    diagnostic.status = DictionaryResourceDiagnosticStatus::UnreadableCompanion;
    diagnostic.messages.push_back(error_line("", volumes.error()));
    return diagnostic;
  }
  if (volumes->empty()) {
    diagnostic.status = DictionaryResourceDiagnosticStatus::NoCompanion;
    diagnostic.messages.emplace_back("未发现同名 MDD 资源文件；纯文本词典内容仍可正常使用");
    return diagnostic;
  }
  diagnostic.volume_count = volumes->size();
  for (const auto& volume : *volumes) {
    auto keys = count_volume(cache, volume);
    if (!keys) {
      const auto name = volume.filename().string();
      diagnostic.messages.push_back(
          error_line(name.empty() ? "MDD" : korvale::mdict::utf8_lossy(name), keys.error()));
      continue;
    }
    if (diagnostic.read_volume_count < std::numeric_limits<uint64_t>::max()) {
      ++diagnostic.read_volume_count;
    }
    diagnostic.resource_count =
        diagnostic.resource_count > std::numeric_limits<uint64_t>::max() - *keys
            ? std::numeric_limits<uint64_t>::max()
            : diagnostic.resource_count + *keys;
  }
  if (diagnostic.read_volume_count == diagnostic.volume_count) {
    diagnostic.status = DictionaryResourceDiagnosticStatus::Ready;
    diagnostic.messages.push_back("已读取 " + std::to_string(diagnostic.read_volume_count) +
                                  " 个 MDD 分卷索引，共 " +
                                  std::to_string(diagnostic.resource_count) + " 条资源索引");
  } else {
    diagnostic.status = DictionaryResourceDiagnosticStatus::UnreadableCompanion;
    diagnostic.messages.emplace_back("请补齐或重新导入完整的 MDX/MDD 词典目录");
  }
  return diagnostic;
}

}  // namespace korvale::dictionary::resource
