// Private per-user folders inside the shared temporary directory. Another user can plant a link
// or a file there, so a folder is made owner-only (0700), never followed through a link, and
// checked to be ours before anything is written into it; files in it are created exclusively.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace korvale::app {

// The folder `name` inside this user's private folder of the temporary directory, created when
// missing. None when a safe folder cannot be had (a link, another owner, wrong permissions).
std::optional<QString> privateTemporaryFolder(const QString& name);

// Writes `bytes` to a new file in `folder` whose name begins with `prefix`, created exclusively
// and flushed to disk. Returns its path, or none on any failure (nothing is left behind).
std::optional<QString> writeExclusiveTemporaryFile(const QString& folder, const QString& prefix,
                                                   const QByteArray& bytes);

// True when `path` is a regular file (not a link) in the caller's private temporary folder.
bool isPrivateTemporaryFile(const QString& path);

}  // namespace korvale::app
