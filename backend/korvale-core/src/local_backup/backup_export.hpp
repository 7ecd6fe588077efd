// Writing a backup of the user's data folders. The file is written under a temporary name inside
// the export's staging folder (.korvale-backup-<uuid> beside the output), flushed, read back in
// full with the same key, and only then linked to the output name, which never replaces an
// existing file; the folder is flushed after the link. So the output name never shows a partial
// or unverified file, and a crash leaves nothing but the staging folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/core_error.hpp"
#include "local_backup/backup_manifest.hpp"

namespace korvale::local_backup {

struct BackupRoot {
  std::string label;  // the archive prefix: a single plain name
  std::string path;   // the folder
};

// A JSON array of objects with the string members "label" and "path"; none for anything else.
std::optional<std::vector<BackupRoot>> parse_backup_roots(std::string_view roots_json);

// The points an export passes, in order (tests stop a forked exporter at each).
enum class ExportStage {
  StagingCreated,  // the staging folder exists
  SourceCopied,    // a plain file was copied, before its state is checked again (once per file)
  FilesWritten,    // every record of the temporary file is written
  Flushed,         // the temporary file is on disk
  Verified,        // it was read back in full
  Linked,          // the output name exists and its folder is flushed
};
using ExportObserver = std::function<void(ExportStage)>;

Result<BackupReport> export_backup(const std::vector<BackupRoot>& roots,
                                   std::string_view recovery_settings_json,
                                   const std::string& output_path, std::string_view recovery_key,
                                   const ExportObserver& observer = {});

}  // namespace korvale::local_backup
