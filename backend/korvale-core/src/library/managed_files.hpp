// The managed file store: the library's own content-addressed copies of the user's files, under
// `managed-library/blobs/<first two hash digits>/<sha-256 hash>`.
//
// Nothing in the store is trusted until it is hashed and compared with the expected content; a new
// file is written under a temporary ".partial" name and only then linked into place, never over a
// file already there; a damaged blob is moved aside as ".corrupt" before its replacement is written
// and put back if that fails; no operation follows a symbolic link inside the store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "error/core_error.hpp"

namespace korvale::library::managed {

namespace fs = std::filesystem;

// The content a file must have: its SHA-256 as 64 lower-case hex digits, and its size.
struct ExpectedContent {
  std::string hash;
  uint64_t size = 0;
};

struct FileDigest {
  std::string sha256;  // 64 lower-case hex digits
  uint64_t size = 0;
};

// Called before anything is written into the store: (target directory, bytes, purpose label).
using CapacityCheck = std::function<Status(const fs::path&, uint64_t, std::string_view)>;

// Whether every component of `root` starts `path` (no canonicalisation: callers pass canonical
// paths when links matter).
bool lies_inside(const fs::path& path, const fs::path& root);

// Storage error with `message` when the path's own metadata cannot be read or it is a link.
Status check_not_symlink(const fs::path& path, std::string message);
// Creates the directory with its parents when it cannot be seen, then refuses a link.
Status create_managed_directory(const fs::path& path);
// The path must be a real directory, not a link to one.
Status ensure_managed_directory(const fs::path& path);

// "blobs/<2>/<64>" of a digest of exactly 64 hex digits (either case, lowered); otherwise
// DATABASE_OPERATION_FAILED "托管学习资源标识无效".
Result<std::string> storage_key_for_digest(std::string_view digest);
// root/blobs/<shard>/<name> of a well-formed storage key, which must stay inside the root.
Result<fs::path> resolve_storage_key(const fs::path& root, std::string_view key);

// SHA-256 and size of a regular file, read in 64 KiB chunks. A link, a directory or an unreadable
// file is the unreadable-file error; a file whose size or last-write time changes while it is read
// fails with reason SOURCE_FILE_CHANGED.
Result<FileDigest> hash_file(const fs::path& path);
// Storage errors: "托管学习资源无法读取或已损坏" when the file cannot be hashed,
// "托管学习资源完整性校验失败" when it is not the expected content.
Status verify_managed_file(const fs::path& path, const ExpectedContent& expected);
// The canonical path of a user's regular file (not a directory or a link).
Result<fs::path> resolve_regular_file(const fs::path& path);

// Creates the blob's shard directory (and `blobs`) under a real root directory, refusing links
// and a shard that resolves outside the root.
Status prepare_shard_directory(const fs::path& blob);
// Copies the source to a new temporary file while hashing it, flushes it to disk, and fails when
// the source changed or is not the expected content. The caller deletes the temporary file.
Status copy_verified(const fs::path& source, const fs::path& temporary,
                     const ExpectedContent& expected);
// Copies the source to a new temporary file while hashing it, flushes it to disk, and checks that
// the source did not change meanwhile. The caller deletes the temporary file.
Result<FileDigest> copy_hashing(const fs::path& source, const fs::path& temporary);
// Puts a temporary copy at the blob path without ever replacing a file there, and makes the names
// durable. `verify_linked`: read the linked file back; a copy hashed as it was written needs not.
Status commit_temporary_file(const fs::path& temporary, const fs::path& blob,
                             const ExpectedContent& expected, bool verify_linked = true);
// Stores the source file as the blob of the expected content; an intact blob already there is
// kept and nothing is copied.
Status import_file(const fs::path& source, const fs::path& blob, const ExpectedContent& expected,
                   const CapacityCheck& capacity_check);
// Stores a file whose content is not known yet (a new recording): copied once into the store while
// it is hashed, then named by its hash; an intact blob of that content is kept and the copy
// dropped. The room is checked under `purpose` first. Returns the content.
Result<FileDigest> store_new_blob(const fs::path& source, const fs::path& root,
                                  const CapacityCheck& capacity_check, std::string_view purpose);

// Where a client finds a stored file: the blob's path for a "blobs/" key when there is a managed
// store (which must be a real directory), the key itself otherwise; empty for an empty key.
Result<std::string> storage_key_display_path(const std::optional<fs::path>& managed_root,
                                             std::string_view key);

// Deletes a stored file that nothing names any more and makes the deletion durable; best effort
// (a directory is left alone, failures are ignored).
void remove_stored_file(const fs::path& blob);

// "." followed by the parts: the names of temporary and quarantined files, which never collide with
// a blob's name.
std::string hidden_name(std::initializer_list<std::string_view> parts);

// A new version-7 UUID text, for temporary and quarantine names.
std::string unique_token();

// Fails when the target's volume lacks the bytes plus a reserve of 512 MiB (for "MANAGED_IMPORT"
// at least a tenth of the volume): INVALID_ARGUMENT, retryable, reason "INSUFFICIENT_STORAGE".
Status storage_capacity_check(const fs::path& target, uint64_t required_bytes,
                              std::string_view purpose);

}  // namespace korvale::library::managed
