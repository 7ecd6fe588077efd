// Verified opening of dictionary source files (MDX and MDD): a file is opened only after its own
// status was read without following links, and the opened file must be the one whose status was
// read. This closes the window in which a file could be swapped for a link or another file between
// the check and the open.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "mdict_file.hpp"

namespace korvale::dictionary::service {

// A file's identity: device, inode, size and last-write time.
using SourceFileIdentity = korvale::mdict::FileIdentity;

// The status of a path itself, a link not followed.
struct SourceStatus {
  SourceFileIdentity identity;
  bool is_directory = false;
  bool is_link = false;
};

struct OpenedSource {
  korvale::mdict::FileHandle handle;
  SourceFileIdentity identity;
};

// Failures are I/O texts for the caller to turn into its own error.
using SourceResult = std::expected<OpenedSource, std::string>;

// nullopt when the path's status cannot be read (missing, unreadable).
std::optional<SourceStatus> stat_source(const std::filesystem::path& path);

// Opens `path` read-only without following links; refuses a directory or link ("dictionary source
// is not an ordinary file") and a file whose device, inode or size differ from `expected`
// ("dictionary source changed while opening").
SourceResult open_source_checked(const std::filesystem::path& path, const SourceStatus& expected);

// Whether `path` lies inside `folder`, component by component (both as given, not resolved).
bool is_inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

// The identity of an open file; a directory is refused.
std::expected<SourceFileIdentity, std::string> source_identity(
    const korvale::mdict::FileHandle& handle);

}  // namespace korvale::dictionary::service
