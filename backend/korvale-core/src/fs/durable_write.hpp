// Writing files so that a crash or power cut leaves either the old file or the complete new one,
// never a torn one: the bytes go to a temporary sibling, which is synced, then put in place by one
// rename and the folder synced, so the new name survives too.
//
//   fs::write_new_file(path, bytes);   // std::errc::file_exists when `path` exists
//   fs::replace_file(path, bytes);     // the old file, if any, gives way
//
// For a file written piece by piece (a copy that is hashed as it goes, say):
//
//   auto pending = fs::PendingFile::create_beside(target);
//   pending->write(chunk); ...
//   pending->publish_new();            // or publish_replacing(); a pending file never published
//                                      // is removed when the object dies
#pragma once

#include <filesystem>
#include <span>

#include "fs/file.hpp"

namespace korvale::fs {

class PendingFile {
 public:
  // A new, empty temporary file in the folder of `target`, created exclusively and readable by the
  // owner only until published. Its name starts with "." and ends in ".partial".
  static Expected<PendingFile> create_beside(const std::filesystem::path& target);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  const std::filesystem::path& temporary_path() const { return temporary_; }
  const std::filesystem::path& target() const { return target_; }
  Expected<void> write(std::span<const uint8_t> bytes);
  // Syncs the file, gives it the target's name only if that name is free (std::errc::file_exists
  // otherwise: the existing file is never touched), then syncs the folder.
  Expected<void> publish_new();
  // Syncs the file, renames it over the target in one step, then syncs the folder.
  Expected<void> publish_replacing();

 private:
  PendingFile(std::filesystem::path target, std::filesystem::path temporary, File file)
      : target_(std::move(target)), temporary_(std::move(temporary)), file_(std::move(file)) {}
  Expected<void> finish_writing();
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty once published or discarded
  File file_;
};

Expected<void> write_new_file(const std::filesystem::path& target, std::span<const uint8_t> bytes);
Expected<void> replace_file(const std::filesystem::path& target, std::span<const uint8_t> bytes);

// Makes the names in `folder` (a file created, renamed or removed there) durable. Nothing to do on
// Windows, where the renames above are written through.
Expected<void> sync_directory(const std::filesystem::path& folder);

// Removes a file (not a folder); a missing file is no error.
Expected<void> remove_file(const std::filesystem::path& path);

// Names that never replace a file (std::errc::file_exists when the name is taken), for stores
// that build a file under a temporary name and give it its final name once it is complete. The
// caller syncs the folder after.
// A new file, read-write, created exclusively.
Expected<File> create_new_file(const std::filesystem::path& path);
// A further name (a hard link) for an existing file.
Expected<void> link_new_name(const std::filesystem::path& existing,
                             const std::filesystem::path& name);
// Moves a file to a name that must be free.
Expected<void> rename_to_new_name(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

}  // namespace korvale::fs
