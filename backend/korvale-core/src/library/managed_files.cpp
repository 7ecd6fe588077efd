#include "library/managed_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "digest/digest.hpp"
#include "fs/durable_write.hpp"
#include "ids/uuid.hpp"
#include "library/library_errors.hpp"
#include "library/readable_file.hpp"
#include "library/store_io.hpp"

namespace korvale::library::managed {

namespace {

using repository::managed_storage_error;
using repository::unreadable_file_error;

constexpr size_t kChunkBytes = 65'536;
constexpr uint64_t kReserveBytes = 536'870'912;  // 512 MiB
constexpr uint64_t kMiB = 1'048'576;

std::optional<struct stat> own_metadata(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool can_see(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_hex64(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), is_hex);
}

fs::path sibling_name(const fs::path& shard, const std::string& hash, std::string_view suffix) {
  return shard / hidden_name({hash, ".", unique_token(), suffix});
}

}  // namespace

bool lies_inside(const fs::path& path, const fs::path& root) {
  const auto normal_path = path.lexically_normal();
  const auto normal_root = root.lexically_normal();
  auto p = normal_path.begin();
  for (const auto& component : normal_root) {
    if (component.empty()) continue;  // a trailing separator
    if (p == normal_path.end() || *p != component) return false;
    ++p;
  }
  return true;
}

std::string hidden_name(std::initializer_list<std::string_view> parts) {
  std::string name = ".";
  for (const auto part : parts) name.append(part);
  return name;
}

Status check_not_symlink(const fs::path& path, std::string message) {
  auto info = own_metadata(path);
  if (!info || S_ISLNK(info->st_mode)) return fail(managed_storage_error(std::move(message)));
  return {};
}

Status create_managed_directory(const fs::path& path) {
  if (!can_see(path)) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return fail(managed_storage_error("无法创建托管学习资源目录"));
  }
  return check_not_symlink(path, "托管学习资源目录不能是符号链接");
}

Status ensure_managed_directory(const fs::path& path) {
  if (auto checked = check_not_symlink(path, "托管学习资源目录不能是符号链接"); !checked) {
    return checked;
  }
  auto info = own_metadata(path);
  if (!info) return fail(managed_storage_error("无法读取托管学习资源目录"));
  if (!S_ISDIR(info->st_mode)) return fail(managed_storage_error("托管学习资源路径不是目录"));
  return {};
}

Result<std::string> storage_key_for_digest(std::string_view digest) {
  if (!is_hex64(digest)) return fail(CoreError::database_operation("托管学习资源标识无效"));
  std::string lower(digest);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return "blobs/" + lower.substr(0, 2) + "/" + lower;
}

Result<fs::path> resolve_storage_key(const fs::path& root, std::string_view key) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t slash = key.find('/', start);
    parts.push_back(key.substr(start, slash == std::string_view::npos ? key.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() != 3 || parts[0] != "blobs" || parts[1].size() != 2 || !is_hex64(parts[2]) ||
      parts[1] != parts[2].substr(0, 2)) {
    return fail(managed_storage_error("托管学习资源存储键无效"));
  }
  fs::path blob = root / "blobs" / fs::path(parts[1]) / fs::path(parts[2]);
  if (!lies_inside(blob, root)) return fail(managed_storage_error("托管学习资源路径越界"));
  return blob;
}

Result<FileDigest> hash_file(const fs::path& path) {
  auto source = ReadableFile::open(path);
  if (!source) return fail(std::move(source.error()));
  digest::Sha256 sha;
  std::vector<uint8_t> buffer(kChunkBytes, 0);
  for (;;) {
    store_io::step("hash-chunk");
    auto got = source->read(buffer);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    sha.update(std::span<const uint8_t>(buffer.data(), *got));
  }
  auto end = source->recheck();
  if (!end) return fail(std::move(end.error()));
  return FileDigest{digest::to_hex(sha.finish()), end->size};
}

Status verify_managed_file(const fs::path& path, const ExpectedContent& expected) {
  auto found = hash_file(path);
  if (!found) return fail(managed_storage_error("托管学习资源无法读取或已损坏"));
  if (found->size != expected.size || found->sha256 != expected.hash) {
    return fail(managed_storage_error("托管学习资源完整性校验失败"));
  }
  return {};
}

Result<fs::path> resolve_regular_file(const fs::path& path) {
  auto info = own_metadata(path);
  if (!info || S_ISDIR(info->st_mode) || S_ISLNK(info->st_mode)) {
    return fail(unreadable_file_error(path));
  }
  std::error_code error;
  auto canonical = fs::canonical(path, error);
  if (error) return fail(unreadable_file_error(path));
  return canonical;
}

Status prepare_shard_directory(const fs::path& blob) {
  const fs::path shard = blob.parent_path();
  if (shard.empty()) return fail(managed_storage_error("托管 blob 分片目录无效"));
  const fs::path blobs = shard.parent_path();
  if (blobs.empty()) return fail(managed_storage_error("托管 blob 目录无效"));
  const fs::path root = blobs.parent_path();
  if (root.empty()) return fail(managed_storage_error("托管学习资源目录无效"));
  if (auto checked = ensure_managed_directory(root); !checked) return checked;
  if (auto created = create_managed_directory(blobs); !created) return created;
  if (auto created = create_managed_directory(shard); !created) return created;
  std::error_code error;
  const auto canonical_root = fs::canonical(root, error);
  if (error) return fail(managed_storage_error("无法解析托管学习资源目录"));
  const auto canonical_shard = fs::canonical(shard, error);
  if (error) return fail(managed_storage_error("无法解析托管 blob 分片目录"));
  if (!lies_inside(canonical_shard, canonical_root)) {
    return fail(managed_storage_error("托管 blob 分片路径越界"));
  }
  return {};
}

Result<FileDigest> copy_hashing(const fs::path& source_path, const fs::path& temporary) {
  auto source = ReadableFile::open(source_path);
  if (!source) return fail(std::move(source.error()));
  store_io::step("create");
  auto target = korvale::fs::create_new_file(temporary);
  if (!target) return fail(managed_storage_error("无法创建托管学习资源临时文件"));

  digest::Sha256 sha;
  std::vector<uint8_t> buffer(kChunkBytes, 0);
  uint64_t copied = 0;
  for (;;) {
    auto got = source->read(buffer);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    const auto count = static_cast<uint64_t>(*got);
    if (copied > std::numeric_limits<uint64_t>::max() - count) {
      return fail(managed_storage_error("托管学习资源大小超过支持范围"));
    }
    copied += count;
    const std::span<const uint8_t> chunk(buffer.data(), *got);
    sha.update(chunk);
    store_io::step("write");
    if (!target->write_all(chunk)) return fail(managed_storage_error("写入托管学习资源失败"));
  }
  store_io::step("sync-file");
  if (!target->sync() || !target->close()) {
    return fail(managed_storage_error("保存托管学习资源失败"));
  }
  if (auto unchanged = source->recheck(); !unchanged) return fail(std::move(unchanged.error()));
  return FileDigest{digest::to_hex(sha.finish()), copied};
}

Status copy_verified(const fs::path& source_path, const fs::path& temporary,
                     const ExpectedContent& expected) {
  auto copied = copy_hashing(source_path, temporary);
  if (!copied) return fail(std::move(copied.error()));
  if (copied->size != expected.size || copied->sha256 != expected.hash) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "学习资源在复制期间发生了变化")
                    .with_details({{"reason", "SOURCE_FILE_CHANGED"}}));
  }
  return {};
}

Status commit_temporary_file(const fs::path& temporary, const fs::path& blob,
                             const ExpectedContent& expected, bool verify_linked) {
  const fs::path shard = blob.parent_path();
  const fs::path temporary_folder = temporary.parent_path();
  const auto sync_folders = [&]() -> bool {
    if (store_io::sync_folder(shard)) return false;
    return temporary_folder == shard || !store_io::sync_folder(temporary_folder);
  };
  // Someone else's file holds the blob path: keep it only if it verifies.
  const auto accept_existing = [&]() -> Status {
    if (store_io::remove_name(temporary)) {
      return fail(managed_storage_error("无法清理重复的托管学习资源"));
    }
    (void)sync_folders();
    if (auto checked = check_not_symlink(blob, "托管学习资源不能是符号链接"); !checked) {
      return checked;
    }
    return verify_managed_file(blob, expected);
  };

  // Neither a hard link nor a rename without replacement ever puts a file over another.
  if (!store_io::link_new(temporary, blob)) {
    if (store_io::remove_name(temporary)) {
      return fail(managed_storage_error("无法清理托管临时文件"));
    }
    if (!sync_folders()) return fail(managed_storage_error("无法提交托管学习资源"));
    return verify_linked ? verify_managed_file(blob, expected) : Status();
  }
  if (store_io::present(blob)) return accept_existing();
  if (!store_io::rename_new(temporary, blob)) {
    if (!sync_folders()) return fail(managed_storage_error("无法提交托管学习资源"));
    return verify_linked ? verify_managed_file(blob, expected) : Status();
  }
  if (store_io::present(blob)) return accept_existing();
  return fail(managed_storage_error("无法提交托管学习资源"));
}

namespace {

Status import_with_purpose(const fs::path& source, const fs::path& blob,
                           const ExpectedContent& expected, const CapacityCheck& capacity_check,
                           std::string_view purpose) {
  // An intact blob is kept as it is; a damaged one is replaced below.
  const auto intact_blob_present = [&]() -> Result<bool> {
    if (!can_see(blob)) return false;
    if (auto checked = check_not_symlink(blob, "托管学习资源不能是符号链接"); !checked) {
      return fail(std::move(checked.error()));
    }
    return verify_managed_file(blob, expected).has_value();
  };

  auto intact = intact_blob_present();
  if (!intact) return fail(std::move(intact.error()));
  if (*intact) return {};

  const fs::path shard = blob.parent_path();
  if (shard.empty()) return fail(CoreError::database_operation("托管学习资源目录无效"));
  if (auto prepared = prepare_shard_directory(blob); !prepared) return prepared;
  if (auto room = capacity_check(shard, expected.size, purpose); !room) return room;

  // Look again: another writer may have stored the blob meanwhile.
  intact = intact_blob_present();
  if (!intact) return fail(std::move(intact.error()));
  if (*intact) return {};
  std::optional<fs::path> quarantine;
  if (can_see(blob)) {
    quarantine = sibling_name(shard, expected.hash, ".corrupt");
    if (store_io::rename_new(blob, *quarantine)) {
      return fail(managed_storage_error("无法隔离损坏的托管学习资源"));
    }
  }

  const fs::path temporary = sibling_name(shard, expected.hash, ".partial");
  Status stored = copy_verified(source, temporary, expected);
  if (stored) stored = commit_temporary_file(temporary, blob, expected);

  if (stored) {
    // A ".corrupt" file left behind harms nothing: the next open removes it.
    if (quarantine && !store_io::remove_name(*quarantine)) (void)store_io::sync_folder(shard);
    return {};
  }
  (void)store_io::remove_name(temporary);
  // The damaged blob goes back to its name unless a file appeared there meanwhile.
  if (quarantine && !store_io::present(blob)) (void)store_io::rename_new(*quarantine, blob);
  (void)store_io::sync_folder(shard);
  return stored;
}

}  // namespace

Status import_file(const fs::path& source, const fs::path& blob, const ExpectedContent& expected,
                   const CapacityCheck& capacity_check) {
  return import_with_purpose(source, blob, expected, capacity_check, "MANAGED_IMPORT");
}

Result<FileDigest> store_new_blob(const fs::path& source, const fs::path& root,
                                  const CapacityCheck& capacity_check, std::string_view purpose) {
  if (auto real = ensure_managed_directory(root); !real) return fail(std::move(real.error()));
  const fs::path blobs = root / "blobs";
  if (auto created = create_managed_directory(blobs); !created)
    return fail(std::move(created.error()));
  auto seen = ReadableFile::look(source);
  if (!seen) return fail(std::move(seen.error()));
  if (auto room = capacity_check(blobs, seen->identity.size, purpose); !room) {
    return fail(std::move(room.error()));
  }
  // One pass: the copy is hashed while it is written, and only then named by its hash.
  const fs::path temporary = blobs / hidden_name({unique_token(), ".partial"});
  auto digest = copy_hashing(source, temporary);
  if (!digest) {
    (void)store_io::remove_name(temporary);
    return fail(std::move(digest.error()));
  }
  const auto drop_temporary = [&]() {
    (void)store_io::remove_name(temporary);
    (void)store_io::sync_folder(blobs);
  };
  const ExpectedContent expected{digest->sha256, digest->size};
  auto key = storage_key_for_digest(expected.hash);
  auto blob =
      key ? resolve_storage_key(root, *key) : Result<fs::path>(fail(std::move(key.error())));
  if (!blob) {
    drop_temporary();
    return fail(std::move(blob.error()));
  }
  if (auto prepared = prepare_shard_directory(*blob); !prepared) {
    drop_temporary();
    return fail(std::move(prepared.error()));
  }
  const fs::path shard = blob->parent_path();
  std::optional<fs::path> quarantine;
  if (can_see(*blob)) {
    if (auto checked = check_not_symlink(*blob, "托管学习资源不能是符号链接"); !checked) {
      drop_temporary();
      return fail(std::move(checked.error()));
    }
    if (verify_managed_file(*blob, expected)) {  // stored before: the copy is not needed
      drop_temporary();
      return digest;
    }
    quarantine = sibling_name(shard, expected.hash, ".corrupt");
    if (store_io::rename_new(*blob, *quarantine)) {
      drop_temporary();
      return fail(managed_storage_error("无法隔离损坏的托管学习资源"));
    }
  }
  // The temporary copy holds exactly the bytes that were hashed and flushed: a link to it needs
  // no second reading.
  if (auto committed = commit_temporary_file(temporary, *blob, expected, false); !committed) {
    drop_temporary();
    if (quarantine && !store_io::present(*blob)) (void)store_io::rename_new(*quarantine, *blob);
    (void)store_io::sync_folder(shard);
    return fail(std::move(committed.error()));
  }
  if (quarantine && !store_io::remove_name(*quarantine)) (void)store_io::sync_folder(shard);
  return digest;
}

Result<std::string> storage_key_display_path(const std::optional<fs::path>& managed_root,
                                             std::string_view key) {
  if (key.empty()) return std::string();
  if (!key.starts_with("blobs/") || !managed_root) return std::string(key);
  if (auto real = ensure_managed_directory(*managed_root); !real)
    return fail(std::move(real.error()));
  auto blob = resolve_storage_key(*managed_root, key);
  if (!blob) return fail(std::move(blob.error()));
  return repository::path_text(*blob);
}

void remove_stored_file(const fs::path& blob) {
  auto info = own_metadata(blob);
  if (!info || S_ISDIR(info->st_mode)) return;
  if (store_io::remove_name(blob)) return;
  (void)store_io::sync_folder(blob.parent_path());
}

std::string unique_token() {
  return ids::new_uuid_v7();
}

Status storage_capacity_check(const fs::path& target, uint64_t required_bytes,
                              std::string_view purpose) {
  std::error_code error;
  const auto space = fs::space(target, error);
  if (error) return fail(managed_storage_error("无法读取资产恢复磁盘可用空间"));
  const uint64_t available = space.available;
  const uint64_t total = space.capacity;

  uint64_t reserve = kReserveBytes;
  if (purpose == "MANAGED_IMPORT") reserve = std::max(reserve, total / 10 + (total % 10 != 0));
  if (required_bytes > std::numeric_limits<uint64_t>::max() - reserve) {
    return fail(repository::invalid_field("expectedBytes", "资产恢复容量计算溢出"));
  }
  const uint64_t required = required_bytes + reserve;
  if (available >= required) return {};

  std::string message = "资产恢复磁盘可用空间不足";
  if (purpose == "RECORDING_SAVE") {
    message = "录音保存空间不足：需要至少 " +
              std::to_string(required / kMiB + (required % kMiB != 0)) + " MiB，当前可用约 " +
              std::to_string(available / kMiB) + " MiB（含 512 MiB 安全余量）";
  }
  auto insufficient = CoreError::make(ErrorKind::InvalidArgument, std::move(message))
                          .with_details({{"availableBytes", available},
                                         {"expectedBytes", required_bytes},
                                         {"reason", "INSUFFICIENT_STORAGE"},
                                         {"requiredBytes", required},
                                         {"reservedBytes", reserve},
                                         {"target", std::string(purpose)},
                                         {"totalBytes", total}});
  insufficient.retryable = true;
  return fail(std::move(insufficient));
}

}  // namespace korvale::library::managed
