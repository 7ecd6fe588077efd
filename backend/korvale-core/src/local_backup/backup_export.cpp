#include "local_backup/backup_export.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "codec/json_reader.hpp"
#include "codec/record_json.hpp"
#include "digest/digest.hpp"
#include "fs/durable_write.hpp"
#include "fs/file.hpp"
#include "ids/uuid.hpp"
#include "local_backup/backup_format.hpp"
#include "local_backup/backup_inspection.hpp"
#include "local_backup/backup_sources.hpp"

namespace korvale::local_backup {
namespace {

constexpr size_t kMaxSettingsBytes = 1'048'576;
constexpr const char* kChanged = "备份期间有资料正在更新，请稍后重试";
constexpr std::string_view kLearningDatabase = "support/korvale.db";

std::optional<std::string> canonical(const std::string& path) {
  if (path.empty()) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// Equal, or `inner` lies below `outer`, comparing whole path components.
bool contains(std::string_view outer, std::string_view inner) {
  if (outer == inner) return true;
  if (outer == "/") return true;
  return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

// The temporary backup file, created new and readable by the owner only.
std::optional<fs::File> create_temporary(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  return fs::File::adopt(fd);
}

// The staging folder and everything in it leaves with the export, success or not; removal follows
// no link and a failure to remove is ignored.
class StagingFolder {
 public:
  explicit StagingFolder(std::string path) : path_(std::move(path)) {}
  ~StagingFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Buffers that hold plain content; wiped before they are released.
struct PlainBuffers {
  std::vector<uint8_t> piece = std::vector<uint8_t>(kMaxPiece);
  std::vector<uint8_t> compressed;
  ~PlainBuffers() {
    sodium_memzero(piece.data(), piece.size());
    if (!compressed.empty()) sodium_memzero(compressed.data(), compressed.size());
  }
};

class BackupWriter {
 public:
  BackupWriter(BackupCipher& cipher, fs::File& out) : cipher_(cipher), out_(out) {}

  // FileStart, the content in pieces of at most 1 MiB (one read each), FileEnd.
  Result<BackupFileInfo> write_file(const std::string& archive_path, fs::File& source) {
    if (auto started = record(BackupRecordType::FileStart, archive_path); !started)
      return fail(std::move(started.error()));
    digest::Sha256 hash;
    uint64_t bytes = 0;
    for (;;) {
      const auto n = source.read(buffers_.piece);
      if (!n) return fail(backup_io_error());
      if (*n == 0) break;
      const std::span<const uint8_t> piece(buffers_.piece.data(), *n);
      if (auto added = add_piece(piece, hash); !added) return fail(std::move(added.error()));
      bytes += *n;
    }
    return finish_file(archive_path, hash, bytes);
  }

  Result<BackupFileInfo> write_text_file(const std::string& archive_path, std::string_view text) {
    if (auto started = record(BackupRecordType::FileStart, archive_path); !started)
      return fail(std::move(started.error()));
    digest::Sha256 hash;
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (size_t at = 0; at < bytes.size(); at += kMaxPiece) {
      if (auto added = add_piece(bytes.subspan(at, std::min(kMaxPiece, bytes.size() - at)), hash);
          !added) {
        return fail(std::move(added.error()));
      }
    }
    return finish_file(archive_path, hash, bytes.size());
  }

  Status record(BackupRecordType type, std::string_view payload) {
    return write_backup_record(
        cipher_, out_, type,
        std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
  }

 private:
  Status add_piece(std::span<const uint8_t> piece, digest::Sha256& hash) {
    hash.update(piece);
    if (!deflate_piece(piece, buffers_.compressed)) return fail(backup_io_error());
    return write_backup_record(cipher_, out_, BackupRecordType::FileData, buffers_.compressed);
  }

  Result<BackupFileInfo> finish_file(const std::string& archive_path, digest::Sha256& hash,
                                     uint64_t bytes) {
    BackupFileInfo info{archive_path, bytes, digest::to_hex(hash.finish())};
    if (auto ended = record(BackupRecordType::FileEnd, codec::to_json_text(info)); !ended)
      return fail(std::move(ended.error()));
    return info;
  }

  BackupCipher& cipher_;
  fs::File& out_;
  PlainBuffers buffers_;
};

Result<std::vector<BackupSourceFile>> scan_roots(const std::vector<BackupRoot>& roots,
                                                 const std::vector<std::string>& canonical_roots) {
  std::vector<BackupSourceFile> files;
  for (size_t i = 0; i < roots.size(); ++i) {
    if (auto collected = collect_root_files(canonical_roots[i], roots[i].label, files); !collected)
      return fail(std::move(collected.error()));
  }
  // Archive paths are unique within a scan, so the order is total.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.archive_path < b.archive_path; });
  return files;
}

// Copies one collected file: a database through its snapshot, anything else guarded by its state
// before and after the copy.
Result<BackupFileInfo> write_source(BackupWriter& writer, const BackupSourceFile& file,
                                    size_t index, const StagingFolder& staging,
                                    BackupReport& manifest, const ExportObserver& observer) {
  auto database = is_sqlite_database(file.source_path);
  if (!database) return fail(std::move(database.error()));
  if (*database) {
    const auto snapshot = staging.file("database-" + std::to_string(index) + ".db");
    auto counts = snapshot_database(file.source_path, snapshot);
    if (!counts) return fail(std::move(counts.error()));
    if (file.archive_path == kLearningDatabase) manifest.databaseCounts = std::move(*counts);
    auto snapshot_file = fs::open_regular(snapshot);
    if (!snapshot_file) return fail(backup_io_error());
    return writer.write_file(file.archive_path, *snapshot_file);
  }
  auto source = fs::open_regular(file.source_path);
  if (!source) return fail(backup_io_error());
  const auto before = source->identity();
  if (!before) return fail(backup_io_error());
  auto info = writer.write_file(file.archive_path, *source);
  if (!info) return info;
  if (observer) observer(ExportStage::SourceCopied);
  // The same file, unchanged, and still the one at its path: else it changed while it was read.
  const auto after = source->identity();
  const auto at_path = fs::status_of(file.source_path);
  if (!after || !at_path || *before != *after || at_path->identity != *after)
    return fail(backup_error(kChanged));
  return info;
}

std::optional<uint64_t> now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  if (ms < 0) return std::nullopt;
  return static_cast<uint64_t>(ms);
}

void notify(const ExportObserver& observer, ExportStage stage) {
  if (observer) observer(stage);
}

}  // namespace

std::optional<std::vector<BackupRoot>> parse_backup_roots(std::string_view roots_json) {
  auto value = codec::parse_json(roots_json);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<BackupRoot> roots;
  for (const auto& entry : *value) {
    if (!entry.is_object()) return std::nullopt;
    const auto label = entry.find("label");
    const auto path = entry.find("path");
    if (label == entry.end() || path == entry.end() || !label->is_string() || !path->is_string())
      return std::nullopt;
    roots.push_back({label->get<std::string>(), path->get<std::string>()});
  }
  return roots;
}

Result<BackupReport> export_backup(const std::vector<BackupRoot>& roots,
                                   std::string_view recovery_settings_json,
                                   const std::string& output_path, std::string_view recovery_key,
                                   const ExportObserver& observer) {
  // 1. The settings text: JSON, an object, at most 1 MiB.
  if (recovery_settings_json.size() > 16 * kMaxSettingsBytes)
    return fail(backup_error("备份配置过大或无效"));
  const auto settings = codec::parse_json(recovery_settings_json);
  if (!settings) return fail(backup_error("备份配置无效"));
  if (!settings->is_object() || recovery_settings_json.size() > kMaxSettingsBytes)
    return fail(backup_error("备份配置过大或无效"));

  // 2. The output folder, resolved; the output name must not exist yet.
  const std::filesystem::path output(output_path);
  if (output_path.empty() || output.relative_path().empty())
    return fail(backup_error("备份目录无效"));
  const auto output_folder = canonical(output.parent_path().string());
  const auto name = output.filename().string();
  if (!output_folder || name.empty() || name == "." || name == "..") return fail(backup_io_error());
  const std::string final_path = *output_folder + "/" + name;
  if (const auto existing = fs::status_of(final_path);
      existing || existing.error() != std::errc::no_such_file_or_directory) {
    return fail(backup_io_error());
  }

  // 3. The staging folder.
  const std::string staging_path = *output_folder + "/.korvale-backup-" + ids::new_uuid_v7();
  if (::mkdir(staging_path.c_str(), 0700) != 0) return fail(backup_io_error());
  StagingFolder staging(staging_path);
  notify(observer, ExportStage::StagingCreated);

  // 4. Labels, roots and their files.
  std::vector<std::string> canonical_roots;
  for (const auto& root : roots) {
    if (auto checked = check_archive_path(root.label); !checked)
      return fail(std::move(checked.error()));
    const bool repeated = std::any_of(roots.begin(), roots.begin() + canonical_roots.size(),
                                      [&](const auto& other) { return other.label == root.label; });
    if (root.label.find('/') != std::string::npos || repeated)
      return fail(backup_error("备份目录标签重复或无效"));
    auto resolved = canonical(root.path);
    if (!resolved) return fail(backup_io_error());
    if (contains(*resolved, *output_folder) ||
        std::any_of(canonical_roots.begin(), canonical_roots.end(), [&](const auto& earlier) {
          return contains(earlier, *resolved) || contains(*resolved, earlier);
        })) {
      return fail(backup_error("备份暂存目录与资料目录重叠"));
    }
    canonical_roots.push_back(std::move(*resolved));
  }
  auto files = scan_roots(roots, canonical_roots);
  if (!files) return fail(std::move(files.error()));
  if (std::none_of(files->begin(), files->end(),
                   [](const auto& file) { return file.archive_path == kLearningDatabase; })) {
    return fail(backup_error("本机学习数据库不可用，请稍后重试"));
  }
  const auto created_at = now_ms();
  if (!created_at) return fail(backup_error("系统时间无效"));

  // 5. The file itself, under a temporary name.
  const auto temporary = staging.file("backup.partial");
  auto out = create_temporary(temporary);
  if (!out) return fail(backup_io_error());
  BackupHeader header{};
  std::copy(kBackupMagic.begin(), kBackupMagic.end(), header.begin());
  if (sodium_init() < 0) return fail(backup_error("无法生成备份加密参数"));
  randombytes_buf(header.data() + kBackupMagic.size(), 16);
  if (!out->write_all(header)) return fail(backup_io_error());
  auto cipher = parse_recovery_key(recovery_key, header);
  if (!cipher) return fail(std::move(cipher.error()));

  BackupReport manifest;
  manifest.formatVersion = 1;
  manifest.createdAtMs = *created_at;
  BackupWriter writer(*cipher, *out);
  auto settings_info = writer.write_text_file("recovery/settings.json", recovery_settings_json);
  if (!settings_info) return fail(std::move(settings_info.error()));
  manifest.files.push_back(std::move(*settings_info));
  for (size_t i = 0; i < files->size(); ++i) {
    auto info = write_source(writer, (*files)[i], i, staging, manifest, observer);
    if (!info) return fail(std::move(info.error()));
    manifest.files.push_back(std::move(*info));
  }
  auto rescanned = scan_roots(roots, canonical_roots);
  if (!rescanned) return fail(std::move(rescanned.error()));
  if (*rescanned != *files) return fail(backup_error(kChanged));
  for (const auto& file : manifest.files) manifest.totalBytes += file.bytes;
  if (auto written = writer.record(BackupRecordType::Manifest, codec::to_json_text(manifest));
      !written) {
    return fail(std::move(written.error()));
  }
  notify(observer, ExportStage::FilesWritten);
  if (!out->sync() || !out->close()) return fail(backup_io_error());
  notify(observer, ExportStage::Flushed);

  // 6. Read back in full, then made visible under its name without replacing anything.
  auto read_back = read_backup(temporary, recovery_key);
  if (!read_back) return fail(std::move(read_back.error()));
  if (*read_back != manifest) return fail(backup_error("备份校验失败"));
  notify(observer, ExportStage::Verified);
  if (::link(temporary.c_str(), final_path.c_str()) != 0 || !fs::sync_directory(*output_folder))
    return fail(backup_io_error());
  notify(observer, ExportStage::Linked);
  return manifest;
}

}  // namespace korvale::local_backup
